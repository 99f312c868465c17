/*
 * Converts text between UTF-8 and Windows-1252, and checks or repairs UTF-8. Everything that reads
 * UTF-8 steps through it with next(), which moves on by at least one byte, so the loops end on
 * malformed input too. Measuring and converting share those steps, which is why a buffer sized by
 * the one fits the other.
 */
#include "platform/firebird/win1252.h"

#include <cstdint>

namespace exporta::fb {

namespace {

// 0x80..0x9F; the five bytes the code page leaves undefined map to the C1 controls of the
// same value, as Windows does, so every byte survives a round trip.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// A code point the page lacks, U+FFFD included, becomes '?', so each code point gives exactly one
// byte.
char toByte(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == cp) return static_cast<char>(0x80 + i);
  return '?';
}

// Decodes one code point at i and advances; malformed input yields U+FFFD and one byte.
char32_t next(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  // A sequence cut off by the end of the text: E2 82 alone has extra 2 and size 2, so its third
  // byte is not read.
  if (i + extra >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    // E2 82 AC builds 0x2, then 0x82, then 0x20AC, the euro sign.
    cp = (cp << 6) | (b & 0x3F);
  }
  i += extra + 1;
  return cp;
}

// Three bytes are enough: callers pass a byte's value or a kHigh entry, all below 0x10000.
void appendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::size_t win1252Length(std::string_view utf8) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    next(utf8, i);
    ++n;
  }
  return n;
}

// Writes no terminator; out must have room for win1252Length(utf8) bytes.
std::size_t utf8ToWin1252(std::string_view utf8, char* out) {
  char* const start = out;
  for (std::size_t i = 0; i < utf8.size();) *out++ = toByte(next(utf8, i));
  return static_cast<std::size_t>(out - start);
}

std::string utf8ToWin1252(std::string_view utf8) {
  std::string out(win1252Length(utf8), '\0');
  utf8ToWin1252(utf8, out.data());
  return out;
}

void win1252ToUtf8(std::string_view bytes, std::string& out) {
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80)
      out += c;
    else if (b < 0xA0)
      appendUtf8(kHigh[b - 0x80], out);
    else
      appendUtf8(b, out);
  }
}

std::string win1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  win1252ToUtf8(bytes, out);
  return out;
}

bool validUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    // A U+FFFD really present in the text takes three bytes, so a step of one byte marks malformed
    // input.
    if (next(text, i) == 0xFFFD && i - at == 1) return false;
  }
  return true;
}

std::string repairedUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    // A lone E9 at the end of the text is malformed, is read as Windows-1252 and comes out as C3
    // A9.
    if (next(text, i) == 0xFFFD && i - at == 1)
      win1252ToUtf8(text.substr(at, 1), out);
    else
      out.append(text.substr(at, i - at));
  }
  return out;
}

}  // namespace exporta::fb
