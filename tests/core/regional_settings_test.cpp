#include "platform/regional/regional_settings.h"

#include <gtest/gtest.h>

#include <clocale>

namespace exporta {
namespace {

TEST(RegionalSettings, BrazilianIsCommaAndDayMonthYear) {
  const RegionalSettings brazil = RegionalSettings::brazilian();
  EXPECT_EQ(brazil.decimalSeparator, ',');
  EXPECT_EQ(brazil.dateSeparator, '/');
  EXPECT_EQ(brazil.dateOrder, RegionalSettings::DateOrder::DayMonthYear);
  EXPECT_TRUE(brazil.fourDigitYear);
  EXPECT_EQ(brazil.timeSeparator, ':');
}

// The "C" locale exists everywhere: point, month/day/year as its date format says.
TEST(RegionalSettings, FromTheCLocale) {
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  const RegionalSettings c = RegionalSettings::fromLocale();
  std::setlocale(LC_ALL, previous.c_str());
  EXPECT_EQ(c.decimalSeparator, '.');
  EXPECT_EQ(c.dateSeparator, '/');
  EXPECT_EQ(c.dateOrder, RegionalSettings::DateOrder::MonthDayYear);
  EXPECT_TRUE(c.fourDigitYear);  // legacy dates need their century
  EXPECT_EQ(c.timeSeparator, ':');
}

}  // namespace
}  // namespace exporta
