#pragma once

#include <optional>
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

  // "separador decimal ',', datas dd/mm/aaaa": the settings in force, for reports and warnings.
  std::string describe() const;
  // Legacy dates were written day first; any other order reads them wrong, silently where the
  // day is 12 or less. The warning says so and how to run in the shop's own settings.
  std::optional<std::string> dateOrderWarning() const;
};

}  // namespace exporta
