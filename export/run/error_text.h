#pragma once

#include <string>
#include <string_view>

namespace exporta {

// The text of the error box: the message, with a full stop appended when its last character
// comes after the full stop in code order (letters and digits do).
inline std::string errorBoxText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

// A message on one line, so that it stays the last line of an error stream or one item of a
// list: the engine's messages come in several.
inline std::string oneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace exporta
