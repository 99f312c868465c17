#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace exporta {

// Copies UTF-8 text, each byte that does not start a whole, valid sequence replaced by U+FFFD,
// so that every later step can count code points safely. Runs of ASCII are copied at once.
void appendValidUtf8(std::string& out, std::string_view text);

// Turns texts of one legacy code page into UTF-8. Opened once per file: single-byte pages are
// decoded through a 256-entry table built with iconv, multi-byte pages through one converter,
// UTF-8 by checking it. Bytes the code page does not define become U+FFFD.
class TextDecoder {
 public:
  // codePage: an iconv name ("CP850", "UTF-8"); an unknown name falls back to CP850.
  explicit TextDecoder(const char* codePage);
  ~TextDecoder();
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;

  void append(std::string& out, std::string_view bytes);

 private:
  void appendMultiByte(std::string& out, std::string_view bytes);

  iconv_t converter_ = reinterpret_cast<iconv_t>(-1);
  bool multiByte_ = false;   // iconv's converter, or UTF-8 checked
  bool utf8Page_ = false;    // the texts are UTF-8 already
  bool identity_[256] = {};  // bytes that decode to themselves
  unsigned char length_[256] = {};
  char utf8_[256][4] = {};
};

}  // namespace exporta
