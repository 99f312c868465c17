/*
 * Supplies the fixed Brazilian settings, which are the struct's default values, and a text that
 * describes them for reports. The process locale's name is stored beside them, and no separator or
 * date order is taken from it.
 */
#include "platform/regional/regional_settings.h"

#include <clocale>

namespace exporta {

RegionalSettings RegionalSettings::brazilian() { return RegionalSettings{}; }

namespace {

// "pt_BR.UTF-8"; where numbers and dates differ from the rest, each named
// ("LC_CTYPE=en_US.UTF-8;LC_NUMERIC=de_DE.UTF-8;..."), as the C library gives it.
std::string processLocale() {
  // A null second argument queries the locale without changing it.
  const char* name = std::setlocale(LC_ALL, nullptr);
  return name && *name ? name : "C";
}

}  // namespace

RegionalSettings RegionalSettings::brazilianOnThisMachine() {
  RegionalSettings settings = brazilian();
  settings.machineLocale = processLocale();
  return settings;
}

std::string RegionalSettings::describe() const {
  std::string order;
  const std::string year = fourDigitYear ? "aaaa" : "aa";
  // A string rather than a char, because adding a char to a literal such as "dd" would move a
  // pointer instead of joining text.
  const std::string sep(1, dateSeparator);
  switch (dateOrder) {
    case DateOrder::DayMonthYear:
      order = "dd" + sep + "mm" + sep + year;
      break;
    case DateOrder::MonthDayYear:
      order = "mm" + sep + "dd" + sep + year;
      break;
    case DateOrder::YearMonthDay:
      order = year + sep + "mm" + sep + "dd";
      break;
  }
  return std::string("separador decimal '") + decimalSeparator + "', datas " + order;
}

}  // namespace exporta
