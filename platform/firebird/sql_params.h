#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace exporta::fb {

// A statement whose ":NAME" parameters have been turned into the positional "?" that the
// server understands. names[i] is the name of the i-th "?", as written (a name may repeat).
struct PositionalSql {
  std::string sql;
  std::vector<std::string> names;
};

// Colons inside quoted strings, quoted identifiers and comments are left alone.
PositionalSql toPositional(std::string_view sql);

// ASCII case-insensitive comparison, for column and parameter names.
bool sameName(std::string_view a, std::string_view b);

}  // namespace exporta::fb
