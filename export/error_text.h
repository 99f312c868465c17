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

}  // namespace exporta
