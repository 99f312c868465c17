#pragma once

#include <string>

namespace exporta {

// How the user's locale writes numbers and short dates. Read once at start; the grid's
// formatting and every parse of a number or date use the same object.
struct RegionalSettings {
  enum class DateOrder { DayMonthYear, MonthDayYear, YearMonthDay };

  char decimalSeparator = ',';
  char dateSeparator = '/';
  DateOrder dateOrder = DateOrder::DayMonthYear;
  bool fourDigitYear = true;
  char timeSeparator = ':';

  // Comma, dd/mm/yyyy: what tests use, independent of the machine.
  static RegionalSettings brazilian();
  // From the process locale; call after setlocale(LC_ALL, "").
  static RegionalSettings fromLocale();
};

}  // namespace exporta
