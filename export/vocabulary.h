#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/regional/regional_settings.h"

namespace exporta {

class Number;

// A value of a mapping chain: col(3).upper().first(50).clean(). Each word gives a new value.
class Text {
 public:
  Text(std::string text, const RegionalSettings& regional)
      : text_(std::move(text)), regional_(&regional) {}
  // A cell's text: a conversion that fails names the column.
  Text(std::string text, const RegionalSettings& regional, int column)
      : text_(std::move(text)), regional_(&regional), column_(column) {}

  // Each word on a temporary reworks its text in place, so a chain allocates once.
  Text upper() const&;  // a-z to A-Z only
  Text upper() &&;
  Text trim() const&;  // drops leading and trailing codes <= 32
  Text trim() &&;
  Text first(int n) const&;  // the first n characters
  Text first(int n) &&;
  Text chars(int p, int q) const&;  // characters p..q, from 1
  Text chars(int p, int q) &&;
  Text clean() const&;  // limpar_texto
  Text clean() &&;
  Text pad0(int n) const;      // zeros_esquerda
  std::int32_t toInt() const;  // int: "'%s' is not a valid integer value"
  Number num() const;          // num: "'%s' is not a valid floating point value"

  // The number a 2dp text was rounded from, kept for the control totals' legacy side.
  std::optional<double> unrounded() const {
    if (unrounded_ != unrounded_) return std::nullopt;  // NaN: not a rounded number
    return unrounded_;
  }
  Text&& withUnrounded(double value) && {
    unrounded_ = value;
    return std::move(*this);
  }

  bool empty() const { return text_.empty(); }
  const std::string& str() const { return text_; }
  operator std::string_view() const { return text_; }
  bool operator==(std::string_view other) const { return text_ == other; }

 private:
  std::string text_;
  const RegionalSettings* regional_;
  int column_ = -1;
  double unrounded_ = std::numeric_limits<double>::quiet_NaN();
};

class Number {
 public:
  Number(double value, const RegionalSettings& regional) : value_(value), regional_(&regional) {}
  double value() const { return value_; }
  Text twoDp() const;  // 2dp: "0.00", halves away from zero on the decimal digits
  Text whole() const;  // the pattern "0": the same rounding to a whole number

 private:
  double value_;
  const RegionalSettings* regional_;
};

}  // namespace exporta
