#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/firebird/win1252.h"
#include "tests/support/test_database.h"

namespace exporta::testing {

// What the program's in-memory answers are checked against: the literal query, with the
// value quoted into its text, run on a connection of its own in the database's code page.

inline std::string sqlQuoted(std::string_view value) {
  std::string out = "'";
  for (char c : value) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The first column of the first row as a whole number, or the error's text.
struct Answer {
  std::optional<int> value;
  std::string error;
  friend bool operator==(const Answer&, const Answer&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Answer& a) {
    return os << (a.value ? std::to_string(*a.value) : "<none>") << " [" << a.error << "]";
  }
};

inline Answer literal(const TestDatabase& db, const std::string& sql) {
  try {
    const Rows found = rows(db.path(), fb::utf8ToWin1252(sql));
    if (found.empty() || found[0][0] == kNull) return {};
    return {std::stoi(found[0][0]), {}};
  } catch (const std::exception& e) {
    return {std::nullopt, e.what()};
  }
}

template <typename F>
Answer mapped(F&& answer) {
  try {
    return {answer(), {}};
  } catch (const std::exception& e) {
    return {std::nullopt, e.what()};
  }
}

}  // namespace exporta::testing
