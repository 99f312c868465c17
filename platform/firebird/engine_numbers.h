#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/firebird/firebird.h"

namespace exporta::fb {

// The whole number the engine reads from a text that it compares with an integer column
// (nota = '12.5' finds 13): blanks around, a sign, digits with one point and an exponent,
// rounded on the first dropped digit; or 0x and at most 16 hex digits, two's complement (up
// to 8 digits as 32 bits). Throws the engine's own errors, with the client library's text:
// "conversion error from string ..." or the numeric overflow.
std::int64_t engineInteger(std::string_view utf8);

// The value the engine gives an INTEGER parameter bound as this text (serie = :serie): the
// same reading as engineInteger, out of range beyond 32 bits, and the errors as the SQL layer
// raises them for a parameter: "Dynamic SQL Error", "SQL error code = -303" before them.
std::int32_t engineIntegerParameter(std::string_view utf8);

// The number the engine reads from a text where an index on an integer column is searched
// with it (serie = '2009' on a key): the same form without hex, as a double, unrounded
// ('15.5' finds nothing). Throws the same errors.
double engineDouble(std::string_view utf8);

// A text that every way the engine may read it gives the same whole number: blanks, an optional
// sign, decimal digits, blanks, within 32 bits. Any other text ('12.5', '0x1A', '1e1') reads
// one way where an index is searched and another where rows are scanned.
std::optional<std::int32_t> plainInteger(std::string_view text);

// The errors themselves, for a caller that has to raise them where the engine would: in a
// comparison, or converting a statement's parameter.
enum class Raised { InComparison, AsParameter };
Error engineConversionError(std::string_view utf8, Raised where = Raised::InComparison);
Error engineNumericOverflow(Raised where = Raised::InComparison);

}  // namespace exporta::fb
