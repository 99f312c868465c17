/*
 * Checks how legacy text turns into integers, decimals, dates and cleaned strings, with no file or
 * database involved. Most tests walk a table of inputs and expected results, in which an empty
 * optional means the text must be refused. The parsing functions that return an optional are
 * checked beside the Text methods that throw ConversionError, whose message is compared too.
 * Brazilian settings are used throughout, except where one test swaps the decimal separator.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "export/mapping/convert.h"
#include "export/mapping/text_helpers.h"
#include "export/mapping/vocabulary.h"

namespace exporta {
namespace {

const RegionalSettings kBr = RegionalSettings::brazilian();

Text text(std::string s) { return Text(std::move(s), kBr); }

struct IntCase {
  const char* text;
  // Empty when the text must be refused.
  std::optional<std::int32_t> expected;
};

TEST(IntWord, AcceptsWholeNumbersAndRejectsEverythingElse) {
  // Leading blanks are skipped, but a trailing blank or a leading tab refuses the text. A sign
  // goes before the hexadecimal prefix, so -$10 is -16.
  const IntCase cases[] = {
      {"42", 42},
      {" 42", 42},
      {"   -7", -7},
      {"+5", 5},
      {"007", 7},
      {"$1F", 31},
      {"0x1f", 31},
      {"X10", 16},
      {"-$10", -16},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", {}},
      {"42 ", {}},
      {"4,2", {}},
      {"4.2", {}},
      {"", {}},
      {" ", {}},
      {"-", {}},
      {"$", {}},
      {"0x", {}},
      {"1e3", {}},
      {"\t42", {}},
      {"12a", {}},
      {"99999999999", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text: '") + c.text + "'");
    EXPECT_EQ(tryParseInt(c.text), c.expected);
    // Both forms must agree on each text: where tryParseInt gives a value toInt gives the same
    // one, and where it gives none toInt throws.
    if (c.expected) {
      EXPECT_EQ(text(c.text).toInt(), *c.expected);
    } else {
      try {
        text(c.text).toInt();
        ADD_FAILURE() << "no error";
      } catch (const ConversionError& e) {
        // The message quotes the text as it came, blanks included: '42 ' keeps its trailing blank.
        EXPECT_EQ(std::string(e.what()),
                  std::string("'") + c.text + "' is not a valid integer value");
      }
    }
  }
}

// Narrower than tryParseInt: leading blanks and a sign still pass, but the $ prefix is refused.
TEST(IntegerField, DecimalDigitsOnlyWithinRange) {
  EXPECT_EQ(tryParseIntegerField("001"), 1);
  EXPECT_EQ(tryParseIntegerField("  -12"), -12);
  EXPECT_EQ(tryParseIntegerField("12 "), std::nullopt);
  EXPECT_EQ(tryParseIntegerField("$10"), std::nullopt);
  EXPECT_EQ(tryParseIntegerField("1,0"), std::nullopt);
  EXPECT_EQ(tryParseIntegerField("3000000000"), std::nullopt);
}

struct NumCase {
  const char* text;
  std::optional<double> expected;
};

TEST(NumWord, RegionalDecimalsBlanksAndExponent) {
  // Unlike the integers, blanks on both sides are accepted. A comma with no digits reads as 0,
  // while a lone sign is refused, and so is a dot, even as a thousands separator.
  const NumCase cases[] = {
      {"12,5", 12.5},
      {" 3,456 ", 3.456},
      {"-0,005", -0.005},
      {"+2", 2},
      {"1,5E3", 1500},
      {"2e-2", 0.02},
      {",5", 0.5},
      {"5,", 5},
      {",", 0},
      {"-,", 0},
      {"", {}},
      {"   ", {}},
      {"-", {}},
      {"1.234,5", {}},
      {"1.5", {}},
      {"1,2,3", {}},
      {"1E", {}},
      {"abc", {}},
      {"1 2", {}},
      {"1e999", {}},
      // Below the smallest double: 0, as the runtime's wider arithmetic read it; above the
      // largest it still fails.
      {"1E-400", 0},
      {"-1e-400", 0},
      {"0,001e-330", 0},
      {"1000e-326", 0},
      {"1e-999999999999", 0},
      {"12345e-400", 0},
      {"0,0001e400", {}},
      {"1e-300", 1e-300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text: '") + c.text + "'");
    const auto got = tryParseNum(c.text, kBr);
    // Stops the test on a mismatch, so that below a parsed value always has an expected one to
    // dereference.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.expected);
    }
  }
  try {
    text("1.234,5").num();
    FAIL() << "no error";
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "'1.234,5' is not a valid floating point value");
  }
}

TEST(TwoDecimalPlaces, RoundsTheDecimalFormHalfAwayFromZero) {
  // The double nearest to 2,675 lies slightly below it, so rounding the binary value would give
  // 2,67; the decimal form gives 2,68. A negative that rounds to zero loses its sign: -0,004 gives
  // 0,00.
  const std::pair<const char*, const char*> cases[] = {
      {"2,675", "2,68"},
      {"-0,005", "-0,01"},
      {"12", "12,00"},
      {"3,456", "3,46"},
      {"0,004", "0,00"},
      {"-0,004", "0,00"},
      {"0,995", "1,00"},
      {"-2,675", "-2,68"},
      {"1,005", "1,01"},
      {"99,995", "100,00"},
      {"0", "0,00"},
      {"1,5E-7", "0,00"},
      {"123456789012,345", "123456789012,35"},
      {"1E20", "100000000000000000000,00"},
      {"0,005", "0,01"},
      {"0,0049", "0,00"},
      {"-9,995", "-10,00"},
      {"-1E-300", "0,00"},
      {"1E-400", "0,00"},
      {"-1E-400", "0,00"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(text(in).num().twoDp().str(), out);
  }
  // A changed copy, since kBr is shared by the other tests.
  RegionalSettings point = kBr;
  point.decimalSeparator = '.';
  EXPECT_EQ(format2dp(2.5, point), "2.50");
  // The largest magnitudes keep every integer digit.
  const std::string huge = format2dp(-1.5e300, kBr);
  // One sign, 301 integer digits, then the comma and two decimals.
  EXPECT_EQ(huge.size(), 1 + 301 + 3);
  EXPECT_EQ(huge.substr(0, 4), "-150");
  EXPECT_EQ(huge.substr(huge.size() - 4), "0,00");
}

// The pattern "0" (the invoices' ICMS rate): the same rounding to a whole number;
// 0,285 × 100 is 28,4999… in the machine and 28,5 in its decimal form.
TEST(WholeNumber, RoundsTheDecimalFormHalfAwayFromZero) {
  // Halves move away from zero on both sides: 12.5 gives 13 and -12.5 gives -13.
  const std::pair<double, const char*> cases[] = {
      {17.0, "17"},
      {10.0 / 58.82 * 100, "17"},
      {12.5, "13"},
      {0.5, "1"},
      {0.49, "0"},
      {99.5, "100"},
      {0.285 * 100, "29"},
      {16.49, "16"},
      {1234567.5, "1234568"},
      {-12.5, "-13"},
      {0.0, "0"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(Number(in, kBr).whole().str(), out);
  }
}

TEST(TextWords, UpperTrimFirstChars) {
  // Only unaccented letters are raised; ç and ã stay as they are.
  EXPECT_EQ(text("construção ç").upper().str(), "CONSTRUçãO ç");
  // Control characters at the ends go along with the blanks; the blank inside stays.
  EXPECT_EQ(text("\t\x01 ab c \r\n").trim().str(), "ab c");
  // The UTF-8 bytes of accented letters are above 127. Compared as signed chars they would be
  // negative, count as blanks and be trimmed.
  EXPECT_EQ(text("ÀÉÎ").trim().str(), "ÀÉÎ");
  // Counts characters, not bytes: these three take five bytes in UTF-8.
  EXPECT_EQ(text("açúcar").first(3).str(), "açú");
  EXPECT_EQ(text("ab").first(5).str(), "ab");
  // Positions start at 1 and both ends are included, so 7 to 10 is the year.
  EXPECT_EQ(text("01/02/2024 10:00").chars(7, 10).str(), "2024");
  EXPECT_EQ(text("ãbçdé").chars(2, 4).str(), "bçd");
  // An end past the text is clipped; a start past it, or an end before the start, gives an empty
  // text.
  EXPECT_EQ(text("abc").chars(2, 9).str(), "bc");
  EXPECT_EQ(text("abc").chars(5, 9).str(), "");
  EXPECT_EQ(text("abc").chars(3, 2).str(), "");
}

// A word on a named value leaves it as it was and gives what it gives on a temporary.
TEST(TextWords, ANamedValueIsLeftAlone) {
  const Text named = text("  açúcar d'água  ");
  // Each pair runs one word on a const value and on a temporary. Inside the second lambda t has a
  // name, so without std::move it would pick the overload for named values and the temporary's
  // would go untested.
  const std::pair<std::function<Text(const Text&)>, std::function<Text(Text &&)>> words[] = {
      {[](const Text& t) { return t.upper(); }, [](Text&& t) { return std::move(t).upper(); }},
      {[](const Text& t) { return t.trim(); }, [](Text&& t) { return std::move(t).trim(); }},
      {[](const Text& t) { return t.first(4); }, [](Text&& t) { return std::move(t).first(4); }},
      {[](const Text& t) { return t.chars(4, 6); },
       [](Text&& t) { return std::move(t).chars(4, 6); }},
      {[](const Text& t) { return t.clean(); }, [](Text&& t) { return std::move(t).clean(); }},
  };
  for (const auto& [onNamed, onTemporary] : words) {
    const Text result = onNamed(named);
    EXPECT_EQ(named.str(), "  açúcar d'água  ");
    EXPECT_EQ(result.str(), onTemporary(text("  açúcar d'água  ")).str());
  }
  EXPECT_EQ(named.chars(4, 6).str(), "çúc");
  EXPECT_EQ(named.clean().str(), "  aAAcar dAAgua  ");
}

// Each replaced character becomes a single A, however many bytes it had.
TEST(CleanAndPad, ReplacesAllButTheSafeCharacters) {
  EXPECT_EQ(limpar_texto("AÇÃO 10%"), "AAAO 10A");
  EXPECT_EQ(limpar_texto("(A-B),9/8.7"), "(A-B),9/8.7");
  EXPECT_EQ(limpar_texto("D'ÁGUA & CIA; nº 5_x*+:\""), "DAAGUA A CIAA nA 5AxAAAA");
  EXPECT_EQ(limpar_texto("tab\there"), "tabAhere");
  const std::string once = limpar_texto("Zé's \"bar\" ºª€");
  // Cleaning twice changes nothing more, because the A put in is itself a kept character.
  EXPECT_EQ(limpar_texto(once), once);
  EXPECT_EQ(once.find('\''), std::string::npos);
  EXPECT_EQ(characterCount(once), characterCount("Zé's \"bar\" ºª€"));

  // The width is a minimum: 1234 at width 3 is not cut.
  EXPECT_EQ(zeros_esquerda("7", 3), "007");
  EXPECT_EQ(zeros_esquerda("1234", 3), "1234");
  EXPECT_EQ(zeros_esquerda("", 3), "000");
  EXPECT_EQ(text("f").upper().first(3).clean().pad0(3).str(), "00F");
}

TEST(DateTimeText, RegionalShortDateWithOptionalTime) {
  // The current year is passed in, so the two-digit years below do not depend on the day the test
  // runs.
  const auto d = tryParseDateTime("31/12/2023", kBr, 2026);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, (DateTime{2023, 12, 31, 0, 0, 0, 0}));
  // Day first: 5/1/24 is January 5th. Single digits are accepted, and seconds may be left out, as
  // in the next case.
  EXPECT_EQ(*tryParseDateTime("5/1/24 13:45:10", kBr, 2026), (DateTime{2024, 1, 5, 13, 45, 10, 0}));
  EXPECT_EQ(*tryParseDateTime("01/02/2024 08:05", kBr, 2026), (DateTime{2024, 2, 1, 8, 5, 0, 0}));
  // Two-digit years fall in 1976..2075 when this year is 2026.
  EXPECT_EQ(tryParseDateTime("01/01/76", kBr, 2026)->year, 1976);
  EXPECT_EQ(tryParseDateTime("01/01/75", kBr, 2026)->year, 2075);
  EXPECT_EQ(tryParseDateTime("29/02/00", kBr, 2026)->year, 2000);
  // Impossible days and months, another field order, trailing text and an hour past 23 give no
  // value; nothing is carried over into the next month or day.
  for (const char* bad : {"31/02/2024", "2024-01-01", "01/13/2024", "aa", "01/01/2024x",
                          "01/01/2024 25:00", "/01/2024"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(tryParseDateTime(bad, kBr, 2026));
  }
}

}  // namespace
}  // namespace exporta
