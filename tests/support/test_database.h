#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace exporta {
class TargetDatabase;
}

namespace exporta::testing {

// How the row helpers show a NULL, distinct from every text the tests store.
inline constexpr const char* kNull = "<NULL>";

using Rows = std::vector<std::vector<std::string>>;

// A fresh database with the target tables of schema/target.sql, in a temporary folder of its
// own, made in-process through the embedded engine, or through the server `server` ("host/port",
// on this machine) when one is given. The folder goes with the object.
class TestDatabase {
 public:
  explicit TestDatabase(const std::string& server = {});
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  const std::string& path() const { return path_; }
  const std::string& folder() const { return folder_; }
  // Runs one statement on a connection of its own and commits it (fixtures, DDL).
  void execute(const std::string& sql) const;

 private:
  std::string folder_;
  std::string path_;
};

// A test suite sharing one fresh database; tests empty the tables they use.
class DatabaseSuite : public ::testing::Test {
 public:
  static void SetUpTestSuite() { database_ = std::make_unique<TestDatabase>(); }
  static void TearDownTestSuite() { database_.reset(); }
  static TestDatabase& database() { return *database_; }

 private:
  static inline std::unique_ptr<TestDatabase> database_;
};

// The rows of a query run on a connection of its own, so only committed data shows. Every
// value as text: integers in decimal, floats in their shortest form with a point, timestamps
// "yyyy-mm-dd hh:mm:ss[.mmm]", NULL as kNull.
Rows rows(const std::string& databasePath, const std::string& sql);

// A new empty folder in the system's temporary folder, named from prefix.
std::string makeTempFolder(const std::string& prefix);
inline Rows rows(const TestDatabase& db, const std::string& sql) { return rows(db.path(), sql); }
// The same on the target database's own transaction (it sees what is not committed yet).
Rows rows(TargetDatabase& db, const std::string& sql);

// A database file whose header names another on-disk structure: an empty database made at path
// by the embedded engine, then its header's major version set to major (13: Firebird 4 and 5;
// 11: Firebird 2.x), as a file those versions wrote would carry it.
void makeDatabaseOfOnDiskVersion(const std::string& path, int major);

// The statements of a script split on ';' outside quotes and comments; blank ones dropped.
std::vector<std::string> splitSqlScript(std::string_view script);

}  // namespace exporta::testing
