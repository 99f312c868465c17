/*
 * Converts texts to numbers by the Firebird engine's rules and reports failures with the engine's
 * own error codes. engineInteger() and engineDouble() turn the UTF-8 text into Windows-1252
 * through Bytes and share scanDecimal(), which checks the syntax and hands each digit to the
 * caller's accumulator. engineIntegerParameter() adds a length limit, the 32-bit range and the SQL
 * layer's error lines. plainInteger() stands apart: it takes simple integers and returns nullopt
 * instead of throwing.
 */
#include "platform/firebird/engine_numbers.h"

#include <firebird/Interface.h>

#include <iberror.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/firebird/win1252.h"

namespace exporta::fb {

namespace {

// A parameter's value is converted by the SQL layer, which puts its own lines first.
Error raisedError(const intptr_t* vector, Raised where) {
  if (where == Raised::InComparison) return statusError(vector);
  std::vector<intptr_t> wrapped{isc_arg_gds, isc_dsql_error, isc_arg_gds,
                                isc_sqlerr,  isc_arg_number, -303};
  // The vector is read as pairs of a tag and its value, closed by isc_arg_end, so it must hold no
  // argument of another length.
  for (; *vector != isc_arg_end; vector += 2) wrapped.insert(wrapped.end(), vector, vector + 2);
  wrapped.push_back(isc_arg_end);
  return statusError(wrapped.data());
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text as the engine holds it, from its first non-blank.
struct Bytes {
  // p and end point into this object's own text, so a copy would still point into the original.
  explicit Bytes(std::string_view utf8) : text(utf8ToWin1252(utf8)) {
    p = text.data();
    end = p + text.size();
    while (p < end && *p == ' ') ++p;
  }
  std::string text;
  const char* p;
  const char* end;
};

struct Scanned {
  bool negative;
  int scale;  // the digits after the point, less the exponent
};

// Scans a decimal number as the engine does: a sign before any digit or point, digits with one
// point, blanks only at the end, then an optional exponent. Each digit goes to
// add(digit, negative), which may throw the overflow.
template <typename AddDigit>
Scanned scanDecimal(const char* p, const char* end, std::string_view utf8, AddDigit&& add) {
  // Leaves p on the last blank, so the caller's ++p ends its loop. Anything after the blanks is an
  // error: "1 2" and "1 e5" both fail.
  auto blanksToTheEnd = [&] {
    while (p + 1 < end && p[1] == ' ') ++p;
    if (p + 1 < end) throw engineConversionError(utf8);
  };
  Scanned out{false, 0};
  bool signSeen = false, digitSeen = false, fraction = false;
  for (; p < end && *p != 'e' && *p != 'E'; ++p) {
    const char c = *p;
    if (isDigit(c)) {
      digitSeen = true;
      // A sign is accepted just before the first digit, so the sign passed here is final.
      add(c - '0', out.negative);
      if (fraction) ++out.scale;
    } else if (c == '.') {
      if (fraction) throw engineConversionError(utf8);
      fraction = true;
    } else if ((c == '-' || c == '+') && !digitSeen && !signSeen && !fraction) {
      signSeen = true;
      out.negative = c == '-';
    } else if (c == ' ') {
      blanksToTheEnd();
    } else {
      throw engineConversionError(utf8);
    }
  }
  // Catches an empty text, a lone sign and a lone point.
  if (!digitSeen) throw engineConversionError(utf8);
  if (p == end) return out;

  bool expSignSeen = false, expNegative = false, expDigit = false;
  int exponent = 0;
  for (++p; p < end; ++p) {
    const char c = *p;
    if (isDigit(c)) {
      expDigit = true;
      exponent = exponent * 10 + (c - '0');
      // The bound is 3276, for negative exponents too: 3275 passes, and exponent stays far from
      // overflowing an int.
      if (exponent >= 32767 / 10) throw engineNumericOverflow();
    } else if ((c == '-' || c == '+') && !expDigit && !expSignSeen) {
      expSignSeen = true;
      expNegative = c == '-';
    } else if (c == ' ') {
      blanksToTheEnd();
    } else {
      throw engineConversionError(utf8);
    }
  }
  if (!expDigit) throw engineConversionError(utf8);
  // For "12.5e3" the scale is 1 - 3 = -2: the digits 125 stand for 125 * 10^2 = 12500.
  out.scale += expNegative ? exponent : -exponent;
  return out;
}

}  // namespace

Error engineConversionError(std::string_view utf8, Raised where) {
  // The engine quotes the text as the connection's code page carried it.
  const std::string bytes = utf8ToWin1252(utf8);
  // The vector holds a bare pointer to the characters, so bytes has to live until raisedError()
  // has returned.
  const intptr_t vector[] = {isc_arg_gds, isc_convert_error, isc_arg_string,
                             reinterpret_cast<intptr_t>(bytes.c_str()), isc_arg_end};
  return raisedError(vector, where);
}

Error engineNumericOverflow(Raised where) {
  const intptr_t vector[] = {isc_arg_gds, isc_arith_except, isc_arg_gds, isc_numeric_out_of_range,
                             isc_arg_end};
  return raisedError(vector, where);
}

std::optional<std::int32_t> plainInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t digits = i;
  std::int64_t value = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
    // One more than the maximum passes here because -2147483648 is valid; without its minus sign
    // the same number is refused below. Stopping here also keeps value from overflowing on long
    // digit runs.
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  if (i == digits) return std::nullopt;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i != text.size()) return std::nullopt;
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::int64_t engineInteger(std::string_view utf8) {
  const Bytes b(utf8);
  const char* p = b.p;
  const char* const end = b.end;

  // A bare "0x" does not get in here; it goes to the decimal scan, which fails at the x.
  if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    const char* q = p;
    while (q < end && *q != ' ') ++q;
    const char* const digitsEnd = q;
    while (q < end && *q == ' ') ++q;
    // The engine counts the trailing blanks among the 16 digits it allows.
    if (q != end || end - p > 16) throw engineConversionError(utf8);
    std::uint64_t value = 0;
    for (const char* d = p; d < digitsEnd; ++d) {
      const int nibble = hexDigit(*d);
      if (nibble < 0) throw engineConversionError(utf8);
      value = (value << 4) | static_cast<unsigned>(nibble);
    }
    // Up to 8 digits are read as a signed 32-bit number: "0xFFFFFFFF" is -1, but "0x0FFFFFFFF",
    // with 9 digits, is 4294967295.
    if (digitsEnd - p <= 8) return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return static_cast<std::int64_t>(value);
  }

  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::uint64_t magnitude = 0;
  auto [negative, scale] = scanDecimal(p, end, utf8, [&](int digit, bool negativeSoFar) {
    const std::uint64_t limit = negativeSoFar ? kMax + 1 : kMax;
    const auto d = static_cast<unsigned>(digit);
    // Tests before multiplying, so magnitude cannot wrap. After 922337203685477580 a 7 still fits,
    // while an 8 fits just for a negative number, whose limit is one higher.
    if (magnitude > (limit - d) / 10) throw engineNumericOverflow();
    magnitude = magnitude * 10 + d;
  });

  // Negated while unsigned, because 2^63 has no positive signed counterpart; it becomes the lowest
  // 64-bit value.
  std::int64_t value =
      negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  if (scale > 0) {
    // Rounded on the last digit dropped, away from zero.
    std::int64_t dropped = 0;
    for (; scale > 0; --scale) {
      dropped = value % 10;
      value /= 10;
    }
    // The last digit dropped decides alone: "2.5" gives 3 and "-2.5" gives -3, while "2.49" drops
    // 9, then 4, and stays 2.
    if (dropped > 4) ++value;
    if (dropped < -4) --value;
  } else {
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 10;
    for (; scale < 0; ++scale) {
      // Checked before each multiplication, as signed overflow is undefined. A zero with an
      // exponent passes through unchanged.
      if (value > kLimit || value < -kLimit) throw engineNumericOverflow();
      value *= 10;
    }
  }
  return value;
}

// Converts a text bound to a 32-bit integer parameter. The length is checked first, so an overlong
// text gets the truncation error even if it is not a number.
std::int32_t engineIntegerParameter(std::string_view utf8) {
  // The SQL layer takes a text for a whole number into a buffer of 52 characters first; the
  // blanks at its end do not count there, but the message gives the whole length.
  constexpr std::size_t kParameterText = 52;
  std::string_view kept = utf8;
  while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
  if (win1252Length(kept) > kParameterText) {
    const std::size_t length = win1252Length(utf8);
    const intptr_t vector[] = {isc_arg_gds,    isc_arith_except,
                               isc_arg_gds,    isc_string_truncation,
                               isc_arg_gds,    isc_trunc_limits,
                               isc_arg_number, static_cast<intptr_t>(kParameterText),
                               isc_arg_number, static_cast<intptr_t>(length),
                               isc_arg_end};
    throw raisedError(vector, Raised::AsParameter);
  }
  std::int64_t value = 0;
  try {
    value = engineInteger(utf8);
  } catch (const Error& e) {
    // engineInteger() raises its errors without the SQL layer's lines, so they are raised again
    // here in the parameter form.
    if (e.code() == isc_convert_error) throw engineConversionError(utf8, Raised::AsParameter);
    throw engineNumericOverflow(Raised::AsParameter);
  }
  // "3000000000" fits 64 bits and passes engineInteger(), but overflows here.
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max())
    throw engineNumericOverflow(Raised::AsParameter);
  return static_cast<std::int32_t>(value);
}

double engineDouble(std::string_view utf8) {
  const Bytes b(utf8);
  double value = 0;
  // The digits gather as a whole number and the point is applied at the end: "1.25" becomes 125
  // with scale 2, then 125 / 100.
  const auto [negative, scale] =
      scanDecimal(b.p, b.end, utf8, [&](int digit, bool) { value = value * 10. + digit; });
  if (negative) value = -value;
  // The bound is 308 either way, so more than 308 digits after the point overflow as well, however
  // small the number.
  if (std::abs(scale) > DBL_MAX_10_EXP) throw engineNumericOverflow();
  if (scale > 0) value /= std::pow(10., scale);
  if (scale < 0) value *= std::pow(10., -scale);
  return value;
}

}  // namespace exporta::fb
