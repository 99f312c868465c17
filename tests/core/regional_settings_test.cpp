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

// Reads the settings of one locale and puts the process locale back.
RegionalSettings settingsOf(const char* name) {
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, name)) {
    ADD_FAILURE() << "locale " << name << " is not installed (scripts/install-deps.sh makes it)";
    return {};
  }
  const RegionalSettings settings = RegionalSettings::fromLocale();
  std::setlocale(LC_ALL, previous.c_str());
  return settings;
}

TEST(RegionalSettings, AMachineWithoutLocaleGetsTheBrazilianSettings) {
  for (const char* name : {"C", "POSIX", "C.UTF-8"}) {
    SCOPED_TRACE(name);
    const RegionalSettings s = settingsOf(name);
    EXPECT_EQ(s.decimalSeparator, ',');
    EXPECT_EQ(s.dateOrder, RegionalSettings::DateOrder::DayMonthYear);
    EXPECT_EQ(s.dateSeparator, '/');
  }
}

TEST(RegionalSettings, ReadFromTheLocale) {
  const RegionalSettings br = settingsOf("pt_BR.UTF-8");
  EXPECT_EQ(br.decimalSeparator, ',');
  EXPECT_EQ(br.dateSeparator, '/');
  EXPECT_EQ(br.dateOrder, RegionalSettings::DateOrder::DayMonthYear);

  const RegionalSettings us = settingsOf("en_US.UTF-8");
  EXPECT_EQ(us.decimalSeparator, '.');
  EXPECT_EQ(us.dateSeparator, '/');
  EXPECT_EQ(us.dateOrder, RegionalSettings::DateOrder::MonthDayYear);
  EXPECT_TRUE(us.fourDigitYear);  // legacy dates need their century
  EXPECT_EQ(us.timeSeparator, ':');
}

}  // namespace
}  // namespace exporta
