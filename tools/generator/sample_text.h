#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "export/mapping/text_helpers.h"
#include "tools/generator/prng.h"

namespace exporta::tools {

// A calendar date; days count from 1970-01-01.
struct Date {
  int year = 1970, month = 1, day = 1;

  static Date fromDays(std::int64_t days);
  std::int64_t days() const;
  Date plusDays(std::int64_t n) const { return fromDays(days() + n); }

  std::string dbf() const;   // YYYYMMDD, as a date field stores it
  std::string text() const;  // dd/mm/yyyy, as the old programs wrote dates into text fields
};

// "hh:mm:ss" for a second of the day.
std::string timeText(int secondOfDay);

// A scaled whole number as the digits of a numeric field: decimal(1250, 2) is "12.50".
std::string decimal(std::int64_t scaled, int decimals);
// Zeros in front up to width digits.
std::string zeroPadded(std::int64_t value, int width);

// UTF-8 helpers; a character is a code point, as the exporters count them.
inline std::string firstChars(std::string_view text, std::size_t n) {
  return std::string(exporta::firstCharacters(text, n));
}
inline std::size_t charCount(std::string_view text) { return exporta::characterCount(text); }
using exporta::upperAscii;
// Every letter in lower case, accented capitals included ("JOÃO" gives "joão").
std::string lowerCase(std::string_view text);
// "JOSÉ DA SILVA" gives "José da Silva".
std::string mixedCase(std::string_view text);

// Brazilian shop data.
std::string personName(Prng& rng);
std::string companyName(Prng& rng);
std::string carrierName(Prng& rng);
std::string tradeName(Prng& rng);
std::string productDescription(Prng& rng);
std::string street(Prng& rng);
std::string houseNumber(Prng& rng);
std::string district(Prng& rng);
std::string city(Prng& rng);
std::string state(Prng& rng);
std::string postalCode(Prng& rng);
std::string phone(Prng& rng);
std::string cpf(Prng& rng);
std::string cnpj(Prng& rng);
std::string stateRegistration(Prng& rng);
std::string identityNumber(Prng& rng);
std::string email(std::string_view name, Prng& rng);
std::string profession(Prng& rng);
std::string plate(Prng& rng);
std::string digits(Prng& rng, int count);

}  // namespace exporta::tools
