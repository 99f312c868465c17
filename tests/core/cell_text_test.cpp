/*
 * Checks how cell values become text: doubles, digits stored as text, scaled currency, dates with
 * times, and logicals, plus the day-serial calendar in both directions. Two parameterised suites
 * run over tables of input and expected text; the second also feeds each accepted input through
 * the double conversion, so that the fast path and the general one cannot drift apart. The
 * regional settings decide separators and date order, and a test that needs others changes its own
 * copy of the shared Brazilian ones. The append functions add to the caller's string, which is why
 * a test that reuses one clears it between checks.
 */
#include "source/cell_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>
#include <string_view>

namespace exporta {
namespace {

const RegionalSettings kBrazil = RegionalSettings::brazilian();

struct NumberCase {
  double value;
  const char* text;
};

// The case as ctest and failures name it: the value in its shortest exact form, and the text.
void PrintTo(const NumberCase& c, std::ostream* os) {
  // The shortest form of a double takes at most 24 characters, so the conversion cannot run out of
  // room and its error code is not looked at. It writes no terminating zero, so the text is
  // bounded by the returned end pointer.
  char value[32];
  const auto end = std::to_chars(value, value + sizeof value, c.value).ptr;
  *os << std::string_view(value, static_cast<std::size_t>(end - value)) << " -> \"" << c.text
      << '"';
}

class NumberText : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberText, ShortestFormWithFifteenDigits) {
  EXPECT_EQ(numberText(GetParam().value, kBrazil), GetParam().text);
}

// The choice between plain and exponent form follows the rounding to fifteen digits:
// 999999999999999.9 has fifteen integer digits, but rounds up to a one with fifteen zeros, which
// is sixteen, and so gives 1E15. Rounding also hides binary noise: 0.1 + 0.2 is
// 0.30000000000000004 as a double and gives 0,3.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberText,
    ::testing::Values(
        // Whole numbers: digits only, no separator, no trailing zeros.
        NumberCase{0, "0"}, NumberCase{-0.0, "0"}, NumberCase{7, "7"}, NumberCase{-42, "-42"},
        NumberCase{1000000, "1000000"}, NumberCase{100, "100"},
        // Decimals with the regional separator, trailing zeros dropped.
        NumberCase{12.5, "12,5"}, NumberCase{-0.75, "-0,75"}, NumberCase{0.1 + 0.2, "0,3"},
        NumberCase{1.0 / 3, "0,333333333333333"}, NumberCase{2.0 / 3, "0,666666666666667"},
        NumberCase{123456.789, "123456,789"},
        // Fifteen significant digits at most, rounded.
        NumberCase{123456789012345.0, "123456789012345"},
        NumberCase{999999999999999.0, "999999999999999"},
        NumberCase{12345678901234.56, "12345678901234,6"},
        // More than 15 integer digits: exponent form.
        NumberCase{1e15, "1E15"}, NumberCase{1e20, "1E20"},
        NumberCase{123456789012345678.0, "1,23456789012346E17"}, NumberCase{-2.5e16, "-2,5E16"},
        NumberCase{999999999999999.9, "1E15"},
        // Small values: plain down to 0.00001, exponent below.
        NumberCase{0.00001, "0,00001"}, NumberCase{0.000012345, "0,000012345"},
        NumberCase{0.0001, "0,0001"}, NumberCase{0.000001, "1E-6"}, NumberCase{0.0000015, "1,5E-6"},
        NumberCase{-0.0000015, "-1,5E-6"}, NumberCase{0.0000099999999999999999, "0,00001"},
        NumberCase{1.5e-300, "1,5E-300"}));

TEST(NumberTextSeparator, UsesTheRegionalDecimalSeparator) {
  RegionalSettings us = kBrazil;
  us.decimalSeparator = '.';
  EXPECT_EQ(numberText(1234.5, us), "1234.5");
  EXPECT_EQ(numberText(1.5e-6, us), "1.5E-6");
  EXPECT_EQ(numberText(1234, us), "1234");
}

// Infinity keeps its sign; these words hold no regional part.
TEST(NumberTextSpecial, NonFiniteValues) {
  EXPECT_EQ(numberText(std::numeric_limits<double>::infinity(), kBrazil), "INF");
  EXPECT_EQ(numberText(-std::numeric_limits<double>::infinity(), kBrazil), "-INF");
  EXPECT_EQ(numberText(std::nan(""), kBrazil), "NAN");
}

// Stored digits take a shortcut that must give exactly the text of the double.
struct DigitsCase {
  // Takes a decimal point whatever the regional separator is, so "1,5" is declined even under
  // Brazilian settings. Leading blanks are allowed, blanks between digits are not.
  const char* stored;
  const char* text;  // nullptr: the shortcut declines
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// DigitsCase.
void PrintTo(const DigitsCase& c, std::ostream* os) {
  *os << '"' << c.stored << '"';
  if (c.text)
    *os << " -> \"" << c.text << '"';
  else
    *os << " declined";
}

class DecimalDigits : public ::testing::TestWithParam<DigitsCase> {};

TEST_P(DecimalDigits, SameTextAsTheNumber) {
  // Starts non-empty to show that the text is appended, and that a declined input leaves the
  // buffer untouched.
  std::string out = "x";
  const bool taken = appendDecimalDigitsText(out, GetParam().stored, kBrazil);
  if (!GetParam().text) {
    EXPECT_FALSE(taken);
    EXPECT_EQ(out, "x");
    return;
  }
  // Stops here on a refusal, since the comparisons below mean nothing without a written text.
  ASSERT_TRUE(taken);
  EXPECT_EQ(out, std::string("x") + GetParam().text);
  // Whatever the shortcut writes, the double's own text is the same.
  std::string_view stored = GetParam().stored;
  while (stored.front() == ' ' || stored.front() == '+') stored.remove_prefix(1);
  // from_chars accepts neither leading blanks nor a plus sign, hence the stripping above. That
  // loop needs a character left to look at, so a row with an expected text must hold more than
  // blanks and pluses.
  double value = 0;
  ASSERT_EQ(std::from_chars(stored.data(), stored.data() + stored.size(), value).ec, std::errc());
  EXPECT_EQ(numberText(value, kBrazil), GetParam().text) << stored;
}

// The limit is on significant digits: 1234567890.12345 has fifteen and is taken, 1234567890123456
// has sixteen and is declined. 0.000001 is declined because its number text is 1E-6.
INSTANTIATE_TEST_SUITE_P(
    Table, DecimalDigits,
    ::testing::Values(DigitsCase{"   12.50", "12,5"}, DigitsCase{"0012", "12"},
                      DigitsCase{"  -0.00", "0"}, DigitsCase{"-3.125", "-3,125"},
                      DigitsCase{"     .5", "0,5"}, DigitsCase{"  7.", "7"}, DigitsCase{"+4", "4"},
                      DigitsCase{"0.00001", "0,00001"},
                      DigitsCase{"123456789012345", "123456789012345"},
                      DigitsCase{"1234567890.12345", "1234567890,12345"},
                      // Declined: exponent forms and rounding go through the double.
                      DigitsCase{"0.000001", nullptr}, DigitsCase{"1234567890123456", nullptr},
                      DigitsCase{"1.23456789012345678", nullptr},
                      // Declined: not plain digits.
                      DigitsCase{"", nullptr}, DigitsCase{"   ", nullptr}, DigitsCase{"-", nullptr},
                      DigitsCase{"1,5", nullptr}, DigitsCase{"1e5", nullptr},
                      DigitsCase{"***", nullptr}, DigitsCase{"1 2", nullptr}));

// The integer counts ten-thousandths: 12345 is 1,2345 and -1500 is -0,15, with trailing zeros
// dropped.
TEST(CurrencyText, PlainDecimalUpToFourPlaces) {
  std::string out;
  appendCurrencyText(out, 123450000, kBrazil);
  EXPECT_EQ(out, "12345");
  out.clear();
  appendCurrencyText(out, 12345, kBrazil);
  EXPECT_EQ(out, "1,2345");
  out.clear();
  appendCurrencyText(out, -1500, kBrazil);
  EXPECT_EQ(out, "-0,15");
  out.clear();
  // Far beyond 15 digits, still without an exponent.
  appendCurrencyText(out, std::numeric_limits<std::int64_t>::min(), kBrazil);
  // The magnitude of this minimum does not fit in a signed 64-bit integer, so a conversion that
  // simply negated the value would overflow.
  EXPECT_EQ(out, "-922337203685477,5808");
}

TEST(DateText, ShortDateAndTimeOnlyWhenNotMidnight) {
  EXPECT_EQ(dateTimeText({2024, 3, 5}, kBrazil), "05/03/2024");
  EXPECT_EQ(dateTimeText({2024, 3, 5, 14, 7, 9}, kBrazil), "05/03/2024 14:07:09");
  EXPECT_EQ(dateTimeText({2024, 3, 5, 0, 0, 1}, kBrazil), "05/03/2024 00:00:01");
  // A year below 1000 is padded to four digits.
  EXPECT_EQ(dateTimeText({812, 12, 31}, kBrazil), "31/12/0812");
}

TEST(DateText, FollowsTheRegionalOrderAndSeparators) {
  RegionalSettings us = kBrazil;
  us.dateOrder = RegionalSettings::DateOrder::MonthDayYear;
  EXPECT_EQ(dateTimeText({2024, 3, 5}, us), "03/05/2024");
  RegionalSettings iso = kBrazil;
  iso.dateOrder = RegionalSettings::DateOrder::YearMonthDay;
  iso.dateSeparator = '-';
  iso.timeSeparator = '.';
  EXPECT_EQ(dateTimeText({2024, 3, 5, 8, 30, 0}, iso), "2024-03-05 08.30.00");
  RegionalSettings shortYear = kBrazil;
  shortYear.fourDigitYear = false;
  EXPECT_EQ(dateTimeText({2005, 11, 20}, shortYear), "20/11/05");
}

// Day 0 is 30 December 1899 and earlier days are negative. 1900 has no 29 February: 1 January is
// day 2, and 31 + 28 days later 1 March is day 61.
TEST(Calendar, SerialDaysBothWays) {
  struct Case {
    std::int64_t serial;
    CellDateTime date;
  };
  const Case cases[] = {{0, {1899, 12, 30}},      {2, {1900, 1, 1}},      {61, {1900, 3, 1}},
                        {36526, {2000, 1, 1}},    {45351, {2024, 2, 29}}, {-1, {1899, 12, 29}},
                        {2958465, {9999, 12, 31}}};
  for (const Case& c : cases) {
    EXPECT_EQ(dateFromSerialDay(c.serial), c.date) << c.serial;
    EXPECT_EQ(serialDayFromDate(c.date.year, c.date.month, c.date.day), c.serial);
  }
  // 2000 is a leap year because it divides by 400; 1900 divides only by 100 and is not. Year 0 is
  // refused.
  EXPECT_TRUE(isValidDate(2000, 2, 29));
  EXPECT_FALSE(isValidDate(1900, 2, 29));
  EXPECT_FALSE(isValidDate(2023, 4, 31));
  EXPECT_FALSE(isValidDate(0, 1, 1));
}

// The words stay English under Brazilian settings too: the function takes no regional settings.
TEST(LogicalText, TrueAndFalse) {
  EXPECT_EQ(logicalText(true), "True");
  EXPECT_EQ(logicalText(false), "False");
}

}  // namespace
}  // namespace exporta
