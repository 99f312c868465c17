/*
 * Creates throwaway Firebird databases from the schema script and reads query results back as
 * text. The TestDatabase constructor makes a temporary folder, creates the database in it and
 * executes the script statement by statement; the destructor removes the folder. Both rows
 * overloads end in fetchAll and cellText, so a value looks the same whichever connection read it.
 * They differ in what they can see: one opens a connection of its own, the other works inside the
 * transaction of the TargetDatabase it is given.
 */
#include "tests/support/test_database.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "export/target/target_database_handles.h"
#include "platform/firebird/firebird.h"

namespace exporta::testing {

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool isBlank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// Skips leading blanks and stops at the first character that is not a letter, so "\n set term"
// gives SET. Text that starts with anything else gives an empty word.
std::string upperFirstWord(std::string_view s) {
  std::size_t i = s.find_first_not_of(" \t\r\n");
  std::string word;
  for (; i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])); ++i)
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
  return word;
}

std::string two(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string cellText(const fb::Statement& st, unsigned c) {
  if (st.isNull(c)) return kNull;
  switch (st.columnType(c)) {
    case fb::SqlType::SmallInt:
    case fb::SqlType::Integer:
    case fb::SqlType::BigInt:
    case fb::SqlType::Boolean:
      return std::to_string(st.getInt64(c));
    case fb::SqlType::Float:
    case fb::SqlType::Double:
    case fb::SqlType::Numeric: {
      char buf[64];
      // to_chars writes the shortest digits that read back as the same double, whatever the
      // locale: 0.1 stays 0.1. It adds no terminating zero, hence the string built from two
      // pointers.
      const auto end = std::to_chars(buf, buf + sizeof buf, st.getDouble(c)).ptr;
      return std::string(buf, end);
    }
    case fb::SqlType::Char:
    case fb::SqlType::VarChar:
      return st.getText(c);
    case fb::SqlType::Date:
    case fb::SqlType::Time:
    case fb::SqlType::Timestamp: {
      const fb::Timestamp t = st.getTimestamp(c);
      std::string date = std::to_string(t.year) + "-" + two(t.month) + "-" + two(t.day);
      std::string time = two(t.hour) + ":" + two(t.minute) + ":" + two(t.second);
      // Milliseconds appear only when they are not zero: 12:30:05 stays as it is, while 40 ms more
      // gives 12:30:05.040.
      if (t.millisecond) {
        char ms[8];
        std::snprintf(ms, sizeof ms, ".%03d", t.millisecond);
        time += ms;
      }
      if (st.columnType(c) == fb::SqlType::Date) return date;
      if (st.columnType(c) == fb::SqlType::Time) return time;
      return date + " " + time;
    }
    default:
      // A column of another type yields a marker with its name, so the rest of the row can still
      // be compared.
      return "<" + st.columnName(c) + ": unsupported type>";
  }
}

Rows fetchAll(fb::Statement& st, fb::Transaction& tr) {
  Rows out;
  st.openCursor(tr);
  while (st.fetch()) {
    std::vector<std::string> row;
    for (unsigned c = 0; c < st.columnCount(); ++c) row.push_back(cellText(st, c));
    out.push_back(std::move(row));
  }
  st.closeCursor();
  return out;
}

}  // namespace

// Splits at semicolons outside quotes and comments. Quoted text is copied whole with its quotes,
// comments are dropped, and blank statements are left out. From "a ';' b; -- x;\nc" come two
// statements: "a ';' b", and "c" with the space and line break before it.
std::vector<std::string> splitSqlScript(std::string_view script) {
  std::vector<std::string> out;
  std::string current;
  const std::size_t n = script.size();
  for (std::size_t i = 0; i < n;) {
    const char c = script[i];
    if (c == '\'' || c == '"') {
      const std::size_t start = i++;
      // A quote that is never closed takes in the rest of the script, semicolons included.
      while (i < n) {
        if (script[i] == c) {
          if (i + 1 < n && script[i + 1] == c) {
            i += 2;  // a doubled quote stays inside
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      current.append(script, start, i - start);
    } else if (c == '-' && i + 1 < n && script[i + 1] == '-') {
      const std::size_t end = script.find('\n', i);
      // The line break itself is not skipped, so it still separates the words before and after the
      // comment.
      i = end == std::string_view::npos ? n : end;
    } else if (c == '/' && i + 1 < n && script[i + 1] == '*') {
      const std::size_t end = script.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
    } else if (c == ';') {
      if (!isBlank(current)) out.push_back(current);
      current.clear();
      ++i;
    } else {
      current += c;
      ++i;
    }
  }
  // The last statement needs no semicolon after it.
  if (!isBlank(current)) out.push_back(current);
  return out;
}

// path_ is built from folder_, so folder_ must stay declared before it in the class. A non-empty
// server goes in front with a colon, as in localhost/3051:/tmp/x/target.fdb; the folder is made on
// this machine either way.
TestDatabase::TestDatabase(const std::string& server)
    : folder_(makeTempFolder("exporta-db")),
      path_((server.empty() ? "" : server + ":") + folder_ + "/target.fdb") {
  const std::string script = readFile(std::string(EXPORTA_SCHEMA_DIR) + "/target.sql");
  fb::ConnectionSettings settings = fb::ConnectionSettings::fromEnvironment(path_);
  settings.forcedWrites = false;  // a commit per row would otherwise wait for the disk
  fb::Attachment attachment = fb::Attachment::create(settings);
  for (const std::string& statement : splitSqlScript(script)) {
    const std::string word = upperFirstWord(statement);
    if (word == "COMMIT" || word == "SET") continue;  // isql's own business
    // One transaction per statement: a table must be committed before rows go into it.
    fb::Transaction tr;
    tr.start(attachment);
    attachment.executeImmediate(tr, statement);
    tr.commit();
  }
  attachment.detach();
}

TestDatabase::~TestDatabase() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void TestDatabase::execute(const std::string& sql) const {
  fb::Attachment attachment =
      fb::Attachment::attach(fb::ConnectionSettings::fromEnvironment(path_));
  fb::Transaction tr;
  tr.start(attachment);
  attachment.executeImmediate(tr, sql);
  tr.commit();
  attachment.detach();
}

std::string makeTempFolder(const std::string& prefix) {
  std::string base = std::filesystem::temp_directory_path().string() + "/" + prefix + "-XXXXXX";
  // mkdtemp replaces the six X characters in place, so base holds the real folder name afterwards.
  if (!mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed for " + base);
  return base;
}

Rows rows(const std::string& databasePath, const std::string& sql) {
  fb::Attachment attachment =
      fb::Attachment::attach(fb::ConnectionSettings::fromEnvironment(databasePath));
  fb::Transaction tr;
  tr.start(attachment);
  Rows out;
  {
    // The inner scope ends the statement before its transaction commits and its connection is
    // detached.
    fb::Statement st(attachment, tr, sql);
    out = fetchAll(st, tr);
  }
  tr.commit();
  attachment.detach();
  return out;
}

// Reads in the connection's current transaction, so rows not yet committed show up here, though
// the overload above cannot see them. The transaction is left open.
Rows rows(TargetDatabase& db, const std::string& sql) {
  db.ensureConnected();
  TargetDatabase::Handles& h = db.handles();
  fb::Statement st(h.attachment, h.transaction, sql);
  return fetchAll(st, h.transaction);
}

void makeDatabaseOfOnDiskVersion(const std::string& path, int major) {
  {
    fb::ConnectionSettings settings = fb::ConnectionSettings::fromEnvironment(path);
    settings.forcedWrites = false;
    fb::Attachment::create(settings).detach();
  }
  // The header page starts with the page header (16 bytes) and the page size; the on-disk
  // version follows, little-endian, with Firebird's flag 0x8000 over the major number.
  constexpr std::streamoff kOdsVersion = 18;
  // This mode does not create a missing file. The database was detached above, before its bytes
  // are edited directly.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  char version[2];
  file.seekg(kOdsVersion);
  if (!file.read(version, 2) || static_cast<unsigned char>(version[1]) != 0x80)
    throw std::runtime_error("no Firebird header page in " + path);
  // Only the low byte changes and the flag byte stays: major 11 leaves the bytes 0B 80, which read
  // as 0x800B.
  version[0] = static_cast<char>(major);
  file.seekp(kOdsVersion);
  if (!file.write(version, 2)) throw std::runtime_error("cannot write " + path);
}

}  // namespace exporta::testing
