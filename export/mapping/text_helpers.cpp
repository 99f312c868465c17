/*
 * Measures, cuts and rewrites UTF-8 text by character, finding where each one begins from its
 * bytes alone, without decoding. The copying forms of upper-casing and cleaning hand their copy to
 * the in-place forms, so each rule is written once.
 */
#include "export/mapping/text_helpers.h"

namespace exporta {

namespace {
// Bytes of the form 10xxxxxx carry on a character that an earlier byte began.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

std::size_t characterCount(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += !isContinuation(c);
  return n;
}

std::string_view firstCharacters(std::string_view text, std::size_t n) {
  if (text.size() <= n) return text;  // no more characters than bytes
  std::size_t i = 0;
  // Stops at the lead byte of character n + 1, so no character is split: "ºPC" is four bytes, and
  // n = 1 breaks at i = 2, giving "º".
  for (std::size_t seen = 0; i < text.size(); ++i) {
    if (!isContinuation(static_cast<unsigned char>(text[i])) && seen++ == n) break;
  }
  return text.substr(0, i);
}

std::string upperAscii(std::string_view text) {
  std::string out(text);
  upperAsciiInPlace(out);
  return out;
}

void upperAsciiInPlace(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

std::string limpar_texto(std::string_view text) {
  std::string out(text);
  limparTextoInPlace(out);
  return out;
}

void limparTextoInPlace(std::string& text) {
  // One byte out per character in: the write never passes the read.
  std::size_t out = 0;
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (isContinuation(c)) continue;  // the whole character was replaced at its lead byte
    // "AÇO" is four bytes and cleans to the three of "AAO".
    const bool kept = c == ' ' || c == '(' || c == ')' || (c >= ',' && c <= '9') ||
                      (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    text[out++] = kept ? byte : 'A';
  }
  text.resize(out);
}

std::string zeros_esquerda(std::string_view text, int n) {
  // Counted in characters, not bytes; n of zero or less adds nothing.
  const auto count = static_cast<int>(characterCount(text));
  std::string out(count < n ? n - count : 0, '0');
  out += text;
  return out;
}

std::string counted(long long n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace exporta
