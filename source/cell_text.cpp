/*
 * Turns cell values into text under the given regional settings, and converts between calendar
 * dates and serial day numbers. The append functions add to the caller's string, so one buffer can
 * serve many cells; numberText and dateTimeText wrap them for a single value. Doubles and decimal
 * texts share the same limits on digits and small values, so that a number reads alike by either
 * route. Both date conversions count from 30/12/1899 as day 0.
 */
#include "source/cell_text.h"

#include <charconv>
#include <cmath>

namespace exporta {

namespace {

// A double keeps any decimal of up to 15 significant digits, and rounding to 15 hides binary
// noise: 0.1 + 0.2 comes out as 0,3.
constexpr int kSignificantDigits = 15;

void appendTwoDigits(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

void appendPadded(std::string& out, int value, int width) {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  for (int n = static_cast<int>(end - buf); n < width; ++n) out += '0';
  out.append(buf, end);
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so that the leap day falls at the end and January and February belong
  // to the year before. For 01/01/1970, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4
  // * 146097 + 135080 is 719468, which the last line takes off to give 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr std::int64_t kSerialEpoch = -25569;  // 30/12/1899 in days since 1970-01-01

}  // namespace

void appendNumberText(std::string& out, double value, const RegionalSettings& regional) {
  if (std::isnan(value)) {
    out += "NAN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-INF" : "INF";
    return;
  }
  if (value == 0) {  // negative zero included
    out += '0';
    return;
  }
  // 15 significant digits, correctly rounded: "-d.dddddddddddddde+XX".
  char buf[40];
  // The precision counts the digits after the point, so one less than the total. 1234.5 gives
  // "1.23450000000000e+03", from which the digits and the exponent 3 are picked apart; trailing
  // zeros are then dropped, leaving 12345.
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific,
                                    kSignificantDigits - 1);
  const char* p = buf;
  const bool negative = *p == '-';
  if (negative) ++p;
  char digits[kSignificantDigits];
  int count = 0;
  for (; p < result.ptr && *p != 'e'; ++p)
    if (*p != '.') digits[count++] = *p;
  int exponent = 0;
  if (p < result.ptr) {
    ++p;
    if (*p == '+') ++p;
    std::from_chars(p, result.ptr, exponent);
  }
  while (count > 1 && digits[count - 1] == '0') --count;

  if (negative) out += '-';
  // Plain notation covers exponents from -5 to 14: 0.00001 is written 0,00001 and 0.000001 becomes
  // 1E-6, while 1e15 becomes 1E15. The exponent gets no plus sign and no padding.
  if (exponent >= kSignificantDigits || exponent < -5) {
    out += digits[0];
    if (count > 1) {
      out += regional.decimalSeparator;
      out.append(digits + 1, count - 1);
    }
    out += 'E';
    char expBuf[8];
    auto expEnd = std::to_chars(expBuf, expBuf + sizeof expBuf, exponent).ptr;
    out.append(expBuf, expEnd);
    return;
  }
  if (exponent >= 0) {
    const int intDigits = exponent + 1;
    // Puts back the zeros trimmed above: 1200 has the digits 12 and exponent 3, so two zeros fill
    // its four integer places.
    for (int i = 0; i < intDigits; ++i) out += i < count ? digits[i] : '0';
    if (count > intDigits) {
      out += regional.decimalSeparator;
      out.append(digits + intDigits, count - intDigits);
    }
  } else {
    out += '0';
    out += regional.decimalSeparator;
    // The zeros between the separator and the first digit: 0.05 has exponent -2 and needs one.
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits, count);
  }
}

std::string numberText(double value, const RegionalSettings& regional) {
  std::string out;
  appendNumberText(out, value, regional);
  return out;
}

// Formats a number already written in decimal without passing through a double. It returns false
// when the text is not a plain decimal or would need rounding or an exponent, and every such check
// comes before the first append, so out is then unchanged. Spaces around the number are accepted.
bool appendDecimalDigitsText(std::string& out, std::string_view text,
                             const RegionalSettings& regional) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const std::size_t intBegin = i;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
  std::size_t intEnd = i;
  std::size_t fracBegin = i, fracEnd = i;
  if (i < n && text[i] == '.') {
    fracBegin = ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    fracEnd = i;
  }
  if (intEnd == intBegin && fracEnd == fracBegin) return false;  // no digit at all
  while (i < n && text[i] == ' ') ++i;
  if (i != n) return false;

  // Zeros that carry no value go before the digits are counted: "007.50" is left with 7 and 5 and
  // becomes 7,5. A zero loses its sign, as in appendNumberText.
  std::size_t intStart = intBegin;
  while (intStart < intEnd && text[intStart] == '0') ++intStart;
  while (fracEnd > fracBegin && text[fracEnd - 1] == '0') --fracEnd;
  const std::size_t intLen = intEnd - intStart;
  const std::size_t fracLen = fracEnd - fracBegin;

  if (intLen == 0 && fracLen == 0) {
    out += '0';
    return true;
  }
  if (intLen > 0) {
    if (intLen + fracLen > kSignificantDigits) return false;
  } else {
    // The loop needs no bound: the fraction is not empty and its trailing zeros are gone, so a
    // nonzero digit stops it.
    std::size_t zeros = 0;
    while (text[fracBegin + zeros] == '0') ++zeros;
    // Five zeros after the point, as in 0.000001, is where appendNumberText changes to an
    // exponent; 0.00001 has four and is still written plainly.
    if (zeros >= 5 || fracLen - zeros > kSignificantDigits) return false;
  }
  if (negative) out += '-';
  if (intLen > 0)
    out.append(text.substr(intStart, intLen));
  else
    out += '0';
  if (fracLen > 0) {
    out += regional.decimalSeparator;
    out.append(text.substr(fracBegin, fracLen));
  }
  return true;
}

void appendIntegerText(std::string& out, std::int64_t value) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out.append(buf, end);
}

void appendCurrencyText(std::string& out, std::int64_t tenThousandths,
                        const RegionalSettings& regional) {
  // Negates in unsigned arithmetic, because the lowest int64 value has no positive counterpart and
  // negating it as signed would overflow.
  std::uint64_t magnitude = tenThousandths < 0 ? 0 - static_cast<std::uint64_t>(tenThousandths)
                                               : static_cast<std::uint64_t>(tenThousandths);
  if (tenThousandths < 0) out += '-';
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, magnitude / 10000).ptr;
  out.append(buf, end);
  // For -12345600 the magnitude splits into 1234 and 5600, written as -1234,56. A zero fraction
  // returns here, which also guarantees that the loop trimming zeros below meets a nonzero digit.
  unsigned fraction = static_cast<unsigned>(magnitude % 10000);
  if (fraction == 0) return;
  char frac[4];
  for (int k = 3; k >= 0; --k) {
    frac[k] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  int len = 4;
  while (frac[len - 1] == '0') --len;
  out += regional.decimalSeparator;
  out.append(frac, len);
}

void appendDateTimeText(std::string& out, const CellDateTime& value,
                        const RegionalSettings& regional) {
  const auto year = [&] {
    if (regional.fourDigitYear)
      appendPadded(out, value.year, 4);
    else
      appendTwoDigits(out, (value.year % 100 + 100) % 100);
  };
  const char sep = regional.dateSeparator;
  switch (regional.dateOrder) {
    case RegionalSettings::DateOrder::DayMonthYear:
      appendTwoDigits(out, value.day);
      out += sep;
      appendTwoDigits(out, value.month);
      out += sep;
      year();
      break;
    case RegionalSettings::DateOrder::MonthDayYear:
      appendTwoDigits(out, value.month);
      out += sep;
      appendTwoDigits(out, value.day);
      out += sep;
      year();
      break;
    case RegionalSettings::DateOrder::YearMonthDay:
      year();
      out += sep;
      appendTwoDigits(out, value.month);
      out += sep;
      appendTwoDigits(out, value.day);
      break;
  }
  // A time of exactly midnight is not shown, so such a value reads as a date alone.
  if (value.hour == 0 && value.minute == 0 && value.second == 0) return;
  out += ' ';
  appendTwoDigits(out, value.hour);
  out += regional.timeSeparator;
  appendTwoDigits(out, value.minute);
  out += regional.timeSeparator;
  appendTwoDigits(out, value.second);
}

std::string dateTimeText(const CellDateTime& value, const RegionalSettings& regional) {
  std::string out;
  appendDateTimeText(out, value, regional);
  return out;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool isValidDate(int year, int month, int day) {
  // The month is tested before daysInMonth is called, and the year is held to what four digits can
  // show.
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= daysInMonth(year, month);
}

CellDateTime dateFromSerialDay(std::int64_t serial) {
  // Inverse of daysFromCivil.
  std::int64_t z = serial + kSerialEpoch + 719468;
  // 146097 is the number of days in 400 years. Division truncates toward zero, so a negative z is
  // shifted first to round down.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out of the day count so that dividing by 365 gives the year within the
  // era. Serial 2 has era 4 and doe 109513, hence yoe 299, doy 306 and mp 10: 01/01/1900, the year
  // raised by one because January closes the March-based year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  CellDateTime date;
  date.year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
  date.month = static_cast<int>(m);
  date.day = static_cast<int>(d);
  return date;
}

// Does not check the date: 31/02 in a common year gives the same serial as 03/03, so a doubtful
// date has to pass isValidDate first.
std::int64_t serialDayFromDate(int year, int month, int day) {
  return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
         kSerialEpoch;
}

}  // namespace exporta
