/*
 * Carries out the words of a mapping chain: each builds a new value and leaves the old one as it
 * was, and the Text and Number results pass the same regional settings on.
 */
#include "export/vocabulary.h"

#include "export/convert.h"
#include "export/text_helpers.h"

namespace exporta {

Text Text::upper() const { return Text(upperAscii(text_), *regional_); }

Text Text::trim() const {
  // Without the cast, bytes above 127 would be negative where char is signed, and accented letters
  // would be trimmed as blanks.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t b = 0, e = text_.size();
  while (b < e && blank(text_[b])) ++b;
  while (e > b && blank(text_[e - 1])) --e;
  return Text(text_.substr(b, e - b), *regional_);
}

Text Text::first(int n) const {
  return Text(std::string(firstCharacters(text_, n < 0 ? 0 : n)), *regional_);
}

Text Text::chars(int p, int q) const {
  if (p < 1) p = 1;
  if (q < p) return Text(std::string(), *regional_);
  // For chars(3, 5) of "abcdefg", upToQ is "abcde", beforeP is "ab" and "cde" remains.
  const std::string_view upToQ = firstCharacters(text_, q);
  const std::string_view beforeP = firstCharacters(upToQ, p - 1);
  return Text(std::string(upToQ.substr(beforeP.size())), *regional_);
}

Text Text::clean() const { return Text(limpar_texto(text_), *regional_); }

Text Text::pad0(int n) const { return Text(zeros_esquerda(text_, n), *regional_); }

std::int32_t Text::toInt() const { return parseInt(text_); }

Number Text::num() const { return Number(parseNum(text_, *regional_), *regional_); }

Text Number::twoDp() const { return Text(format2dp(value_, *regional_), *regional_); }

Text Number::whole() const { return Text(formatWhole(value_, *regional_), *regional_); }

}  // namespace exporta
