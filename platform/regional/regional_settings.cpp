#include "platform/regional/regional_settings.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <string>
#include <string_view>

namespace exporta {

RegionalSettings RegionalSettings::brazilian() { return RegionalSettings{}; }

namespace {

// Expands the composite conversions of a strftime format into the parts we read.
std::string expandFormat(std::string_view format) {
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    std::size_t j = i + 1;
    // Flags and modifiers (%Ey, %Od, %-d, %0m) do not change the field.
    while (j < format.size() &&
           (format[j] == 'E' || format[j] == 'O' || format[j] == '-' || format[j] == '_' ||
            format[j] == '0' || format[j] == '^' || format[j] == '#'))
      ++j;
    if (j >= format.size()) break;
    switch (format[j]) {
      case 'D':
        out += "%m/%d/%y";
        break;
      case 'F':
        out += "%Y-%m-%d";
        break;
      case 'T':
        out += "%H:%M:%S";
        break;
      case 'R':
        out += "%H:%M";
        break;
      case 'r':
        out += "%I:%M:%S %p";
        break;
      default:
        out += '%';
        out += format[j];
    }
    i = j;
  }
  return out;
}

bool isFieldLetter(char c, std::string_view letters) { return letters.find(c) != letters.npos; }

// A machine with no locale set (C, POSIX, C.UTF-8) has no regional settings of its own; the
// legacy files are Brazilian, so those are the settings it gets.
bool unset(int category) {
  const char* name = std::setlocale(category, nullptr);
  return !name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 ||
         std::strncmp(name, "C.", 2) == 0;
}

}  // namespace

RegionalSettings RegionalSettings::fromLocale() {
  RegionalSettings settings;
  if (unset(LC_NUMERIC) && unset(LC_TIME)) return brazilian();

  const char* radix = nl_langinfo(RADIXCHAR);
  // A multi-byte separator cannot travel in one char; those locales fall back to the point.
  settings.decimalSeparator =
      (radix && radix[0] && !radix[1] && static_cast<unsigned char>(radix[0]) < 0x80) ? radix[0]
                                                                                      : '.';

  const char* dateFormat = nl_langinfo(D_FMT);
  const std::string date = expandFormat(dateFormat ? dateFormat : "%m/%d/%y");
  std::string order;  // 'd', 'm', 'y' in the order the locale writes them
  char separator = 0;
  for (std::size_t i = 0; i + 1 < date.size(); ++i) {
    if (date[i] != '%') continue;
    const char f = date[i + 1];
    char part = 0;
    if (isFieldLetter(f, "de")) part = 'd';
    if (isFieldLetter(f, "mbBh")) part = 'm';
    if (isFieldLetter(f, "yYCG")) part = 'y';
    if (part && order.find(part) == std::string::npos) {
      order += part;
      // The separator is the first character written after the first field.
      if (order.size() == 1 && i + 2 < date.size() && date[i + 2] != '%') separator = date[i + 2];
    }
    ++i;
  }
  if (order.rfind("ym", 0) == 0)
    settings.dateOrder = DateOrder::YearMonthDay;
  else if (order.rfind("md", 0) == 0 || order.rfind("my", 0) == 0)
    settings.dateOrder = DateOrder::MonthDayYear;
  else
    settings.dateOrder = DateOrder::DayMonthYear;
  if (separator && static_cast<unsigned char>(separator) < 0x80) settings.dateSeparator = separator;
  // Legacy dates reach back into the last century: a two-digit year would move them, so the
  // year is always written with four digits whatever the locale's own short form says.
  settings.fourDigitYear = true;

  const char* timeFormat = nl_langinfo(T_FMT);
  const std::string time = expandFormat(timeFormat ? timeFormat : "%H:%M:%S");
  for (std::size_t i = 0; i + 2 < time.size(); ++i) {
    if (time[i] == '%' && isFieldLetter(time[i + 1], "HIkl") && time[i + 2] != '%') {
      if (static_cast<unsigned char>(time[i + 2]) < 0x80 && time[i + 2] != ' ')
        settings.timeSeparator = time[i + 2];
      break;
    }
  }
  return settings;
}

std::string RegionalSettings::describe() const {
  std::string order;
  const std::string year = fourDigitYear ? "aaaa" : "aa";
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

std::optional<std::string> RegionalSettings::dateOrderWarning() const {
  if (dateOrder == DateOrder::DayMonthYear) return std::nullopt;
  return "As configurações regionais em uso (" + describe() +
         ") não leem as datas dia primeiro, como as gravou o sistema antigo: datas com dia até "
         "12 seriam gravadas com dia e mês trocados. Execute com LANG=pt_BR.UTF-8 (por "
         "exemplo: LANG=pt_BR.UTF-8 exporta-cli tudo).";
}

}  // namespace exporta
