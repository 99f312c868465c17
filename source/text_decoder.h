#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace exporta {

// Turns texts of one legacy code page into UTF-8. Opened once per file: single-byte pages are
// decoded through a 256-entry table built with iconv, multi-byte pages through one converter.
// Bytes the code page does not define become U+FFFD.
class TextDecoder {
 public:
  // codePage: an iconv name ("CP850"); an unknown name falls back to CP850.
  explicit TextDecoder(const char* codePage);
  ~TextDecoder();
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;

  void append(std::string& out, std::string_view bytes);

 private:
  void appendMultiByte(std::string& out, std::string_view bytes);

  iconv_t converter_ = reinterpret_cast<iconv_t>(-1);
  bool multiByte_ = false;
  bool identity_[256] = {};  // bytes that decode to themselves
  unsigned char length_[256] = {};
  char utf8_[256][4] = {};
};

}  // namespace exporta
