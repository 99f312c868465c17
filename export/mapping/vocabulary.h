#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "export/mapping/convert.h"
#include "platform/firebird/firebird.h"
#include "platform/regional/regional_settings.h"

namespace exporta {

class Number;

// A whole number read from a cell (int), with the cell's column: assigned to a field, the
// field remembers where its value came from.
struct Whole {
  std::int32_t value;
  int column = -1;
  operator std::int32_t() const { return value; }
};

// The code a lookup found for a value from the grid (or none), with the value's column.
struct Found {
  std::optional<std::int32_t> code;
  int column = -1;
};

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
  Text pad0(int n) const;  // zeros_esquerda
  Whole toInt() const;     // int: "'%s' is not a valid integer value"
  Number num() const;      // num: "'%s' is not a valid floating point value"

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
  // The grid column the text came from; -1 for a constant or a computed text.
  int column() const { return column_; }
  // Another text worked out of this one (a code found for it): the same column.
  Text with(std::string text) const { return Text(std::move(text), *regional_, column_); }

 private:
  std::string text_;
  const RegionalSettings* regional_;
  int column_ = -1;
  double unrounded_ = std::numeric_limits<double>::quiet_NaN();
};

class Number {
 public:
  Number(double value, const RegionalSettings& regional, int column = -1)
      : value_(value), regional_(&regional), column_(column) {}
  double value() const { return value_; }
  Text twoDp() const;  // 2dp: "0.00", halves away from zero on the decimal digits
  Text whole() const;  // the pattern "0": the same rounding to a whole number

 private:
  double value_;
  const RegionalSettings* regional_;
  int column_;
};

// A database error met on a value from the grid (a query or the engine's reading of it): the
// client library's error, with the value's column.
class ValueError : public fb::Error {
 public:
  ValueError(const fb::Error& error, int column) : fb::Error(error), column(column) {}
  int column;
};

// Runs f on a value from the grid column: a conversion or database error in it names the
// column (an error that already names one keeps it).
template <typename F>
decltype(auto) withColumn(int column, F&& f) {
  try {
    return std::forward<F>(f)();
  } catch (ConversionError& e) {
    if (e.column < 0) e.column = column;
    throw;
  } catch (const ValueError&) {
    throw;
  } catch (const fb::Error& e) {
    if (column < 0) throw;
    throw ValueError(e, column);
  }
}
template <typename F>
decltype(auto) withColumnOf(const Text& value, F&& f) {
  return withColumn(value.column(), std::forward<F>(f));
}

}  // namespace exporta
