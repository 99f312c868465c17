/*
 * Turns text into integers, doubles and dates, and doubles back into text with a fixed number of
 * decimals. Numbers, dates and formatted amounts follow the separators and date order of the
 * RegionalSettings passed in, not the machine's locale. The readers walk the text with an index
 * that small helpers move forward, and give nullopt unless the whole text fits; parseInt and
 * parseNum turn that nullopt into a ConversionError quoting the text. The two formatters share
 * formatFixed, which rounds on decimal digits instead of on the binary value. Nothing is kept
 * between calls.
 */
#include "export/mapping/convert.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace exporta {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for any other character, which digitsToEnd takes as the end of a valid number.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Passes over spaces only, so a tab makes the readers fail. The result may be t.size(): check it
// before indexing.
std::size_t skipBlanks(std::string_view t, std::size_t i) {
  while (i < t.size() && t[i] == ' ') ++i;
  return i;
}

// The magnitude comes from digitsToEnd, at most 0xFFFFFFFF, so negating it in 64 bits cannot
// overflow. -2147483648 passes and 2147483648 does not; $FFFFFFFF is also refused, not wrapped
// round to -1.
std::optional<std::int32_t> withSign(bool negative, std::uint64_t magnitude) {
  const std::int64_t value =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// Digits from i to the end in the given base; nullopt when there are none or another char.
std::optional<std::uint64_t> digitsToEnd(std::string_view t, std::size_t i, int base) {
  if (i >= t.size()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (; i < t.size(); ++i) {
    const int d = base == 16 ? hexValue(t[i]) : (isDigit(t[i]) ? t[i] - '0' : -1);
    if (d < 0) return std::nullopt;
    // Cannot overflow: the check below keeps the previous magnitude within 32 bits, so even times
    // 16 it fits in 64.
    magnitude = magnitude * base + d;
    if (magnitude > 0xFFFFFFFFull) return std::nullopt;  // far outside the range already
  }
  return magnitude;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Indexes the table with m - 1, so the month must already be known to be 1 to 12.
int daysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Reads an unsigned decimal number of at most maxDigits digits at i.
bool readNumber(std::string_view t, std::size_t& i, int& value, int& digits, int maxDigits = 4) {
  value = 0;
  digits = 0;
  while (i < t.size() && isDigit(t[i])) {
    // A digit too many fails the whole read instead of ending the number: with the default of 4,
    // "12345" is refused, not read as 1234.
    if (++digits > maxDigits) return false;
    value = value * 10 + (t[i] - '0');
    ++i;
  }
  return digits > 0;
}

}  // namespace

// Accepts leading blanks, a sign, then decimal digits or hexadecimal ones after $, x or 0x: "-$10"
// gives -16. Trailing blanks fail, and so does a prefix with no digits after it.
std::optional<std::int32_t> tryParseInt(std::string_view t) {
  std::size_t i = skipBlanks(t, 0);
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  int base = 10;
  if (i < t.size() && (t[i] == '$' || t[i] == 'x' || t[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  const auto magnitude = digitsToEnd(t, i, base);
  if (!magnitude) return std::nullopt;
  return withSign(negative, *magnitude);
}

std::int32_t parseInt(std::string_view text) {
  if (auto v = tryParseInt(text)) return *v;
  throw ConversionError("'" + std::string(text) + "' is not a valid integer value");
}

// Like tryParseInt but decimal only: "$10" and "0x10" give nullopt here, where tryParseInt reads
// 16.
std::optional<std::int32_t> tryParseIntegerField(std::string_view t) {
  std::size_t i = skipBlanks(t, 0);
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  const auto magnitude = digitsToEnd(t, i, 10);
  if (!magnitude) return std::nullopt;
  return withSign(negative, *magnitude);
}

namespace {

// Whether a number written as digits, a point and an exponent ("0.0012e-400") is below 1 in
// magnitude: its first significant digit stands after the point.
bool belowOne(std::string_view plain) {
  // The text carries no sign, since tryParseNum keeps that apart. Without an 'e' or a point, the
  // end of the text stands in for its position.
  const std::size_t e = std::min(plain.find('e'), plain.size());
  const std::string_view mantissa = plain.substr(0, e);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_not_of("0.");
  if (first == std::string_view::npos) return true;  // zero
  // The power of ten of the first significant digit, before the exponent.
  long long order = first < point ? static_cast<long long>(point - first) - 1
                                  : -static_cast<long long>(first - point);
  // For "0.0012e-400" the point is at 1 and the first significant digit at 4, so the order is -3
  // before the exponent and -403 after it: below 1.
  if (e < plain.size()) {
    std::size_t i = e + 1;
    const bool negative = i < plain.size() && plain[i] == '-';
    if (i < plain.size() && (plain[i] == '+' || plain[i] == '-')) ++i;
    // Held at a thousand million while it is read, so that a very long exponent cannot overflow.
    long long exponent = 0;
    for (; i < plain.size(); ++i)
      exponent = std::min(exponent * 10 + (plain[i] - '0'), 1'000'000'000LL);
    order += negative ? -exponent : exponent;
  }
  return order < 0;
}

}  // namespace

// Copies the number into plain with '.' as its separator, then lets from_chars convert it.
// Grouping is not accepted: with a decimal comma, "1.234,56" stops at the point and gives nullopt.
// Blanks may stand on either side.
std::optional<double> tryParseNum(std::string_view t, const RegionalSettings& regional) {
  std::size_t i = skipBlanks(t, 0);
  std::string plain;  // the number in the form from_chars reads
  plain.reserve(t.size() + 2);
  // The sign stays out of plain because from_chars refuses a leading '+'; it is applied to the
  // result.
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  std::size_t digits = 0;
  while (i < t.size() && isDigit(t[i])) plain += t[i++], ++digits;
  bool separator = false;
  if (i < t.size() && t[i] == regional.decimalSeparator) {
    separator = true;
    ++i;
    plain += '.';
    while (i < t.size() && isDigit(t[i])) plain += t[i++], ++digits;
  }
  if (digits == 0 && !separator) return std::nullopt;
  if (digits == 0) plain = "0";  // a lone separator reads as zero
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    plain += 'e';
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) plain += t[i++];
    std::size_t expDigits = 0;
    while (i < t.size() && isDigit(t[i])) plain += t[i++], ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  i = skipBlanks(t, i);
  if (i != t.size()) return std::nullopt;
  double value = 0;
  // from_chars reports too small and too large with the same error and leaves value unset, so
  // belowOne tells them apart: "1e-400" gives 0 and "1e400" gives nullopt.
  const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  // Too small for a double is 0, as the runtime's wider arithmetic gave; too large fails.
  if (ec == std::errc::result_out_of_range && end == plain.data() + plain.size() && belowOne(plain))
    return 0.0;
  if (ec != std::errc() || end != plain.data() + plain.size()) return std::nullopt;
  return negative ? -value : value;
}

double parseNum(std::string_view text, const RegionalSettings& regional) {
  if (auto v = tryParseNum(text, regional)) return *v;
  throw ConversionError("'" + std::string(text) + "' is not a valid floating point value");
}

// The year in UTC, as system_clock counts it, not in local time.
int currentYear() {
  const auto today = std::chrono::year_month_day(
      std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
  return static_cast<int>(today.year());
}

// Reads a date of two or three numbers and an optional time. The year passed in completes a date
// without one and places two-digit years in a century.
std::optional<DateTime> tryParseDateTime(std::string_view t, const RegionalSettings& regional,
                                         int year) {
  std::size_t i = skipBlanks(t, 0);
  int parts[3];
  int partDigits[3];
  int count = 0;
  while (count < 3) {
    // A separator after the second number commits to a third: "01/02/" fails.
    if (!readNumber(t, i, parts[count], partDigits[count])) return std::nullopt;
    ++count;
    if (i < t.size() && t[i] == regional.dateSeparator)
      ++i;
    else
      break;
  }
  if (count < 2) return std::nullopt;
  DateTime dt;
  int y = year, yDigits = 4;
  using Order = RegionalSettings::DateOrder;
  if (count == 3) {
    switch (regional.dateOrder) {
      case Order::DayMonthYear:
        dt.day = parts[0], dt.month = parts[1], y = parts[2], yDigits = partDigits[2];
        break;
      case Order::MonthDayYear:
        dt.month = parts[0], dt.day = parts[1], y = parts[2], yDigits = partDigits[2];
        break;
      case Order::YearMonthDay:
        y = parts[0], yDigits = partDigits[0], dt.month = parts[1], dt.day = parts[2];
        break;
    }
  } else if (regional.dateOrder == Order::MonthDayYear) {
    dt.month = parts[0], dt.day = parts[1];
  } else if (regional.dateOrder == Order::DayMonthYear) {
    dt.day = parts[0], dt.month = parts[1];
  } else {
    // With the year first in the order, a date without it is month, then day.
    dt.month = parts[0], dt.day = parts[1];
  }
  if (yDigits <= 2) {
    // The hundred years that begin 50 years before this year.
    const int start = year - 50;
    // Starts in the century of start and moves on one if that falls before it. For 2024 start is
    // 1974: 80 gives 1980, while 30 gives 1930 and then 2030. A year of three digits is taken as
    // written.
    y += start / 100 * 100;
    if (y < start) y += 100;
  }
  // The order matters: the month is checked before daysInMonth uses it as an index.
  if (y < 1 || y > 9999 || dt.month < 1 || dt.month > 12 || dt.day < 1 ||
      dt.day > daysInMonth(y, dt.month))
    return std::nullopt;
  dt.year = y;

  const std::size_t afterDate = i;
  i = skipBlanks(t, i);
  if (i < t.size()) {
    if (i == afterDate) return std::nullopt;  // the time is set off by a blank
    int digits = 0;
    if (!readNumber(t, i, dt.hour, digits, 2)) return std::nullopt;
    // Minutes are required once an hour is given; seconds and their fraction are optional.
    if (i >= t.size() || t[i] != regional.timeSeparator) return std::nullopt;
    ++i;
    if (!readNumber(t, i, dt.minute, digits, 2)) return std::nullopt;
    if (i < t.size() && t[i] == regional.timeSeparator) {
      ++i;
      if (!readNumber(t, i, dt.second, digits, 2)) return std::nullopt;
      if (i < t.size() && (t[i] == '.' || t[i] == regional.decimalSeparator)) {
        ++i;
        if (!readNumber(t, i, dt.millisecond, digits, 3)) return std::nullopt;
        // Scales by the digits written: ".5" is 500 milliseconds and ".05" is 50. A fourth digit
        // has already failed.
        for (; digits < 3; ++digits) dt.millisecond *= 10;
      }
    }
    if (dt.hour > 23 || dt.minute > 59 || dt.second > 59) return std::nullopt;
    i = skipBlanks(t, i);
    if (i != t.size()) return std::nullopt;
  }
  return dt;
}

namespace {

// The number's decimal form with 15 significant digits, rounded on its digits to the given
// places, halves away from zero: 2,675 gives 2,68 although the double just below 2.675 is what
// the machine holds. Worked on the stack: the words run for every amount of every row.
std::string formatFixed(double value, int decimals, const RegionalSettings& regional) {
  // An infinity or NaN has no digits or exponent for the steps below to take apart.
  if (!std::isfinite(value))
    throw ConversionError("'" + std::to_string(value) + "' is not a valid floating point value");
  char buf[64];
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  std::string_view sci(buf, end - buf);  // [-]d.ddddddddddddddde[+-]xx
  bool negative = false;
  if (!sci.empty() && sci.front() == '-') negative = true, sci.remove_prefix(1);
  const auto ePos = sci.find('e');
  char digits[24];
  int count = 0;
  for (char c : sci.substr(0, ePos))
    if (isDigit(c)) digits[count++] = c;
  int exponent = 0;
  // Skips the 'e' and the sign, which to_chars writes even for a positive exponent.
  for (char c : sci.substr(ePos + 2)) exponent = exponent * 10 + (c - '0');
  if (sci[ePos + 1] == '-') exponent = -exponent;
  // value = 0.digits * 10^(exponent + 1); keep the integer digits and the decimals, as a count
  // of the last place in kept[begin, begin + size), with room in front for a carry and zeros.
  const int keep = exponent + 1 + decimals;
  // The largest double has 309 integer digits, and 316 places are free from index 8 on, so
  // decimals may be at most 7.
  char kept[8 + std::numeric_limits<double>::max_exponent10 + 8];
  std::size_t begin = 8, size = 0;
  // No significant digit reaches the last place; only one standing just after it can round up.
  // With two decimals 0.005 becomes 0.01, while 0.004 and 0.0009 become 0.
  if (keep <= 0) {
    kept[begin] = keep == 0 && digits[0] >= '5' ? '1' : '0';
    size = 1;
  } else {
    // Places beyond the 15 significant digits are filled with zeros.
    for (; static_cast<int>(size) < keep; ++size)
      kept[begin + size] = static_cast<int>(size) < count ? digits[size] : '0';
    if (keep < count && digits[keep] >= '5') {
      // The carry turns nines into zeros going left, and past the first digit it takes a new place
      // in front: 9.995 keeps 999, which becomes 1000 and prints as 10.00.
      std::size_t k = size;
      while (k > 0 && kept[begin + k - 1] == '9') kept[begin + --k] = '0';
      if (k == 0)
        kept[--begin] = '1', ++size;
      else
        ++kept[begin + k - 1];
    }
  }
  const auto places = static_cast<std::size_t>(decimals);
  while (size < places + 1) kept[--begin] = '0', ++size;
  const std::string_view lastPlaces(kept + begin, size);
  std::string_view integer = lastPlaces.substr(0, size - places);
  const auto nz = integer.find_first_not_of('0');
  integer = nz == std::string_view::npos ? std::string_view("0") : integer.substr(nz);
  std::string out;
  out.reserve(integer.size() + places + 2);
  // The minus is dropped when rounding leaves only zeros: -0.004 with two decimals has no sign.
  if (negative && lastPlaces.find_first_not_of('0') != std::string_view::npos) out += '-';
  out += integer;
  if (places > 0) {
    out += regional.decimalSeparator;
    out += lastPlaces.substr(size - places);
  }
  return out;
}

}  // namespace

// Both decimals are written and thousands are not grouped: 1234.5 gives 1234,50 with a decimal
// comma.
std::string format2dp(double value, const RegionalSettings& regional) {
  return formatFixed(value, 2, regional);
}

// Halves go away from zero here too: 2.5 gives 3 and -2.5 gives -3.
std::string formatWhole(double value, const RegionalSettings& regional) {
  return formatFixed(value, 0, regional);
}

}  // namespace exporta
