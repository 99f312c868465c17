/*
 * Turns legacy bytes into UTF-8 in one of three ways, chosen once in the TextDecoder constructor.
 * Single-byte pages get a table and need no converter afterwards; multi-byte pages keep theirs
 * open until the destructor; UTF-8 input goes through appendValidUtf8. append picks the way from
 * the flags and adds to the end of the caller's string.
 */
#include "source/text_decoder.h"

#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include "source/dbf_code_page.h"

namespace exporta {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
// The value iconv_open returns on failure, used here also to mean that no converter is open.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

bool isUtf8Name(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower == "utf-8" || lower == "utf8";
}

}  // namespace

void appendValidUtf8(std::string& out, std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  while (i < n) {
    std::size_t run = i;
    while (run < n && s[run] < 0x80) ++run;
    out.append(text.data() + i, run - i);
    i = run;
    if (i >= n) break;
    const unsigned char b = s[i];
    int length = 0;
    std::uint32_t cp = 0, min = 0;
    // Lead bytes outside these ranges leave length at 0 and are refused: stray continuation bytes,
    // C0, C1 and F5 upwards.
    if (b >= 0xC2 && b <= 0xDF)
      length = 2, cp = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF)
      length = 3, cp = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4)
      length = 4, cp = b & 0x07, min = 0x10000;
    bool ok = length > 0 && i + static_cast<std::size_t>(length) <= n;
    for (int k = 1; ok && k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      cp = cp << 6 | (s[i + k] & 0x3F);
    }
    // min refuses overlong forms: E0 80 80 would give 0, below 0x800. Surrogates are refused too,
    // such as ED A0 80, which is D800.
    ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (ok) {
      out.append(text.data() + i, static_cast<std::size_t>(length));
      i += static_cast<std::size_t>(length);
    } else {
      out += kReplacement;
      // Moves on by one byte only, so the rest is judged afresh: E2 82 41 gives two U+FFFD and
      // then "A".
      ++i;
    }
  }
}

TextDecoder::TextDecoder(const char* codePage) {
  if (isUtf8Name(codePage)) {
    // Both flags are needed, because append looks at utf8Page_ only when multiByte_ is set.
    utf8Page_ = multiByte_ = true;
    return;
  }
  converter_ = iconv_open("UTF-8", codePage);
  if (converter_ == kNoConverter) {
    // The name is replaced as well, so that the multi-byte question below is asked about the page
    // really in use.
    codePage = "CP850";
    converter_ = iconv_open("UTF-8", codePage);
  }
  if (converter_ == kNoConverter) throw std::runtime_error("iconv: CP850 is not available");
  multiByte_ = dbfCodePageIsMultiByte(codePage);
  if (multiByte_) return;
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    char* inPtr = &in;
    std::size_t inLeft = 1;
    char* outPtr = utf8_[b];
    std::size_t outLeft = sizeof utf8_[b];
    // Returns the converter to its initial state, so that a failed byte cannot affect the next
    // one.
    iconv(converter_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
        inLeft != 0) {
      for (int k = 0; k < 3; ++k) utf8_[b][k] = kReplacement[k];
      length_[b] = 3;
    } else {
      // The room used is the length: in CP850 byte 87 becomes C3 A7, length 2, while "A" has
      // length 1 and counts as an identity.
      length_[b] = static_cast<unsigned char>(sizeof utf8_[b] - outLeft);
    }
    identity_[b] = length_[b] == 1 && utf8_[b][0] == static_cast<char>(b);
  }
  iconv_close(converter_);
  converter_ = kNoConverter;
}

TextDecoder::~TextDecoder() {
  // Still open only for a multi-byte page other than UTF-8.
  if (converter_ != kNoConverter) iconv_close(converter_);
}

void TextDecoder::append(std::string& out, std::string_view bytes) {
  if (multiByte_) {  // one test on the path of the single-byte pages
    if (utf8Page_)
      appendValidUtf8(out, bytes);
    else
      appendMultiByte(out, bytes);
    return;
  }
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    // Runs of bytes that decode to themselves are copied at once.
    std::size_t run = i;
    while (run < n && identity_[static_cast<unsigned char>(bytes[run])]) ++run;
    if (run > i) {
      out.append(bytes.data() + i, run - i);
      i = run;
      continue;
    }
    const auto b = static_cast<unsigned char>(bytes[i++]);
    out.append(utf8_[b], length_[b]);
  }
}

// Each call starts from the initial state, so a character must not be split between two calls.
void TextDecoder::appendMultiByte(std::string& out, std::string_view bytes) {
  iconv(converter_, nullptr, nullptr, nullptr, nullptr);
  char* inPtr = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char buffer[1024];
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t result = iconv(converter_, &inPtr, &inLeft, &outPtr, &outLeft);
    // iconv moves the pointers even when it stops early, so what was decoded before a bad sequence
    // is kept, ahead of its U+FFFD.
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    if (result == static_cast<std::size_t>(-1)) {
      // A full buffer is no bad input: the loop goes on from where inPtr now stands.
      if (errno == E2BIG) continue;
      // Invalid or incomplete sequence: mark it and go on with the next byte.
      out += kReplacement;
      ++inPtr;
      --inLeft;
      iconv(converter_, nullptr, nullptr, nullptr, nullptr);
    }
  }
}

}  // namespace exporta
