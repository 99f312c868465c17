#pragma once

#include <string>

namespace exporta {

// How numbers and short dates are written in the legacy files, the grid and the fields: the
// Brazilian way on every machine, since the legacy data and the new system are Brazilian and a
// machine's locale must never change a value. The grid's formatting and every parse of a number
// or date use the same object.
struct RegionalSettings {
  enum class DateOrder { DayMonthYear, MonthDayYear, YearMonthDay };

  char decimalSeparator = ',';
  char dateSeparator = '/';
  DateOrder dateOrder = DateOrder::DayMonthYear;
  bool fourDigitYear = true;
  char timeSeparator = ':';
  // The machine's own locale, for the report alone: it changes no value. Empty: not asked.
  std::string machineLocale;

  // Comma, dd/mm/yyyy.
  static RegionalSettings brazilian();
  // The Brazilian settings, with the process locale's name kept for the report; call after
  // setlocale(LC_ALL, "").
  static RegionalSettings brazilianOnThisMachine();

  // "separador decimal ',', datas dd/mm/aaaa": the settings in force, for reports.
  std::string describe() const;
};

}  // namespace exporta
