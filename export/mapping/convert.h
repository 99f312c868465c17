#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/regional/regional_settings.h"

namespace exporta {

// A failed conversion; the message is the user-facing text.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  int column = -1;  // the grid column of the text, when it came from one
};

struct DateTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Whole number: leading blanks, optional sign, decimal digits or $/x/X/0x/0X and hex digits,
// nothing after. nullopt when the text does not parse or leaves the 32-bit range.
std::optional<std::int32_t> tryParseInt(std::string_view text);
// The same; throws "'%s' is not a valid integer value".
std::int32_t parseInt(std::string_view text);

// Decimal number in the regional form (num): blanks, sign, digits, one separator, exponent,
// trailing blanks. Throws "'%s' is not a valid floating point value".
double parseNum(std::string_view text, const RegionalSettings& regional);
std::optional<double> tryParseNum(std::string_view text, const RegionalSettings& regional);

// Text to an integer column: blanks, sign, decimal digits to the end, 32-bit range.
std::optional<std::int32_t> tryParseIntegerField(std::string_view text);

// Date, optionally followed by a time, in the regional short date form; two-digit years fall in
// the hundred years that begin 50 years before currentYear.
std::optional<DateTime> tryParseDateTime(std::string_view text, const RegionalSettings& regional,
                                         int currentYear);
int currentYear();

// The number's 15-significant-digit decimal form rounded to two places, halves away from zero,
// written with the regional separator ("0.00").
std::string format2dp(double value, const RegionalSettings& regional);
// The same rounding to a whole number (the pattern "0"): 12,5 gives 13.
std::string formatWhole(double value, const RegionalSettings& regional);

}  // namespace exporta
