#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/regional/regional_settings.h"

namespace exporta {

// The text a grid cell shows for each kind of value, in the user's regional settings.

// A calendar date with the time of day (milliseconds are not shown).
struct CellDateTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;
  friend bool operator==(const CellDateTime&, const CellDateTime&) = default;
};

// Shortest decimal form with at most 15 significant digits; the separator only when there are
// decimals; exponent form ("1E20", "1,5E-6") when the integer part has more than 15 digits or
// the value is below 0.00001 in magnitude.
void appendNumberText(std::string& out, double value, const RegionalSettings& regional);
std::string numberText(double value, const RegionalSettings& regional);

// The same text straight from stored decimal digits such as "  -0012.50" (blanks, sign, digits,
// point, digits, blanks), without a round trip through a double. Returns false, writing
// nothing, when the digits are not of that form or need the 15-digit rounding or the exponent
// form: the caller then goes through appendNumberText.
bool appendDecimalDigitsText(std::string& out, std::string_view digits,
                             const RegionalSettings& regional);

void appendIntegerText(std::string& out, std::int64_t value);

// A currency amount kept as ten-thousandths, in plain decimal notation.
void appendCurrencyText(std::string& out, std::int64_t tenThousandths,
                        const RegionalSettings& regional);

// Short date; a blank and hh:mm:ss follow only when the time is not midnight.
void appendDateTimeText(std::string& out, const CellDateTime& value,
                        const RegionalSettings& regional);
std::string dateTimeText(const CellDateTime& value, const RegionalSettings& regional);

inline std::string_view logicalText(bool value) { return value ? "True" : "False"; }

// Calendar helpers shared by the readers.
bool isLeapYear(int year);
int daysInMonth(int year, int month);
bool isValidDate(int year, int month, int day);
// Days since 30/12/1899 (day 0 of the date serials) to the calendar date, and back.
CellDateTime dateFromSerialDay(std::int64_t day);
std::int64_t serialDayFromDate(int year, int month, int day);

}  // namespace exporta
