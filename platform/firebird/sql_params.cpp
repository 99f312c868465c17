/*
 * Rewrites named parameters in one left-to-right pass over the SQL. Each step consumes a literal,
 * a comment, a parameter or one plain character and moves i past it, so a colon inside a literal
 * or comment is not tested as a parameter. Names are collected in the order of the "?" marks.
 */
#include "platform/firebird/sql_params.h"

namespace exporta::fb {

namespace {

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '$'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

PositionalSql toPositional(std::string_view sql) {
  PositionalSql out;
  out.sql.reserve(sql.size());
  std::size_t i = 0;
  const std::size_t n = sql.size();
  while (i < n) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      // A quoted string or identifier; a doubled quote stays inside it.
      const std::size_t start = i++;
      while (i < n) {
        if (sql[i] == c) {
          if (i + 1 < n && sql[i + 1] == c) {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      out.sql.append(sql, start, i - start);
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      // The newline stays for the next step, which copies it as a plain character.
      const std::size_t end = sql.find('\n', i);
      const std::size_t stop = end == std::string_view::npos ? n : end;
      out.sql.append(sql, i, stop - i);
      i = stop;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      const std::size_t end = sql.find("*/", i + 2);
      const std::size_t stop = end == std::string_view::npos ? n : end + 2;
      out.sql.append(sql, i, stop - i);
      i = stop;
    } else if (c == ':' && i + 1 < n && isNameStart(sql[i + 1])) {
      // "A = :ID OR B = :ID" gives two "?" and the names ID, ID; ":1" is copied as it stands.
      std::size_t j = i + 1;
      while (j < n && isNameChar(sql[j])) ++j;
      out.names.emplace_back(sql.substr(i + 1, j - i - 1));
      out.sql += '?';
      i = j;
    } else {
      out.sql += c;
      ++i;
    }
  }
  return out;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;  // the usual case: written as the table defines it
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

}  // namespace exporta::fb
