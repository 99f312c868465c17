/*
 * Carries a cell's text through a chain of rewrites and conversions, keeping its grid column and
 * regional settings with it. The forms for named values copy the text and run the temporary's form
 * on the copy, which edits its own string and moves itself on. Numbers take the column along, so a
 * later text still knows its cell.
 */
#include "export/mapping/vocabulary.h"

#include "export/mapping/convert.h"
#include "export/mapping/text_helpers.h"

namespace exporta {

Text Text::upper() const& { return Text(*this).upper(); }

Text Text::upper() && {
  upperAsciiInPlace(text_);
  return std::move(*this);
}

Text Text::trim() const& { return Text(*this).trim(); }

Text Text::trim() && {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t b = 0, e = text_.size();
  while (b < e && blank(text_[b])) ++b;
  while (e > b && blank(text_[e - 1])) --e;
  // The tail goes first: erasing the front would shift the end that e marks.
  text_.resize(e);
  text_.erase(0, b);
  return std::move(*this);
}

Text Text::first(int n) const& { return Text(*this).first(n); }

Text Text::first(int n) && {
  // A negative n would turn into a huge unsigned count and keep everything, so it becomes 0.
  text_.resize(firstCharacters(text_, n < 0 ? 0 : n).size());
  return std::move(*this);
}

Text Text::chars(int p, int q) const& { return Text(*this).chars(p, q); }

Text Text::chars(int p, int q) && {
  if (p < 1) p = 1;
  if (q < p) {
    text_.clear();
    return std::move(*this);
  }
  // Cut at q before dropping the front, as both positions count from the original start: chars(2,
  // 3) of "ABCD" gives "ABC", then "BC".
  text_.resize(firstCharacters(text_, q).size());
  text_.erase(0, firstCharacters(text_, p - 1).size());
  return std::move(*this);
}

Text Text::clean() const& { return Text(*this).clean(); }

Text Text::clean() && {
  limparTextoInPlace(text_);
  return std::move(*this);
}

Text Text::pad0(int n) const { return Text(zeros_esquerda(text_, n), *regional_, column_); }

Whole Text::toInt() const {
  return {withColumn(column_, [&] { return parseInt(text_); }), column_};
}

Number Text::num() const {
  return Number(withColumn(column_, [&] { return parseNum(text_, *regional_); }), *regional_,
                column_);
}

Text Number::twoDp() const {
  return Text(format2dp(value_, *regional_), *regional_, column_).withUnrounded(value_);
}

Text Number::whole() const { return Text(formatWhole(value_, *regional_), *regional_, column_); }

}  // namespace exporta
