#include "platform/regional/regional_settings.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace exporta {
namespace {

TEST(RegionalSettings, BrazilianIsCommaAndDayMonthYear) {
  const RegionalSettings brazil = RegionalSettings::brazilian();
  EXPECT_EQ(brazil.decimalSeparator, ',');
  EXPECT_EQ(brazil.dateSeparator, '/');
  EXPECT_EQ(brazil.dateOrder, RegionalSettings::DateOrder::DayMonthYear);
  EXPECT_TRUE(brazil.fourDigitYear);
  EXPECT_EQ(brazil.timeSeparator, ':');
  EXPECT_EQ(brazil.describe(), "separador decimal ',', datas dd/mm/aaaa");
}

// The legacy files and the new system are Brazilian: whatever the machine's locale, the values
// are read the Brazilian way, and the locale is only named for the report.
TEST(RegionalSettings, EveryMachineLocaleReadsTheBrazilianWayAndIsOnlyNamed) {
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  for (const char* name : {"en_US.UTF-8", "pt_BR.UTF-8", "C.UTF-8", "C", "POSIX"}) {
    SCOPED_TRACE(name);
    if (!std::setlocale(LC_ALL, name)) {
      ADD_FAILURE() << "locale " << name << " is not installed (scripts/install-deps.sh makes it)";
      continue;
    }
    const std::string machine = std::setlocale(LC_ALL, nullptr);
    const RegionalSettings s = RegionalSettings::brazilianOnThisMachine();
    EXPECT_EQ(s.describe(), RegionalSettings::brazilian().describe());
    EXPECT_EQ(s.decimalSeparator, ',');
    EXPECT_EQ(s.dateOrder, RegionalSettings::DateOrder::DayMonthYear);
    EXPECT_EQ(s.machineLocale, machine);
  }
  // Numbers of one locale and dates of another: both named.
  ASSERT_TRUE(std::setlocale(LC_ALL, "pt_BR.UTF-8"));
  ASSERT_TRUE(std::setlocale(LC_NUMERIC, "en_US.UTF-8"));
  const RegionalSettings mixed = RegionalSettings::brazilianOnThisMachine();
  EXPECT_NE(mixed.machineLocale.find("LC_NUMERIC=en_US.UTF-8"), std::string::npos)
      << mixed.machineLocale;
  EXPECT_NE(mixed.machineLocale.find("LC_TIME=pt_BR.UTF-8"), std::string::npos)
      << mixed.machineLocale;
  EXPECT_EQ(mixed.decimalSeparator, ',');
  std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace
}  // namespace exporta
