#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "source/grid.h"

namespace exporta {

// Where a run met an error: the legacy file, the record or sheet row, the column and its raw
// text, and the target field being assigned. Parts not known stay empty; no file at all when
// the failure is the database's own (a connection that fails or is lost).
struct ErrorPlace {
  std::string file;
  Grid::SourceKind sourceKind = Grid::SourceKind::Record;
  std::uint64_t record = 0;  // 0: no row
  int column = -1;           // from 0; -1: no column
  std::string columnName;    // a table's field name
  std::string cell;
  std::string table;
  std::string field;
  bool withoutValue = false;  // the field never got a value (from a cell or otherwise)
  // A key, unique index or CHECK that the row broke: its name and its fields, each with the
  // cell its value came from (no column: the value the row gave it).
  struct KeyField {
    std::string field;
    int column = -1;
    std::string columnName;
    std::string value;
  };
  std::string constraint;
  std::vector<KeyField> keyFields;
};

// "arquivo 'GRUPO.DBF', registro 7, coluna 1 (NOME), valor '***', campo GRUPO.DESCRICAO";
// "" when the place has no file.
std::string placeText(const ErrorPlace& place);
// "coluna 3 (DESCRICAO)": a grid column counted from 0, shown from 1, with its field's name.
std::string columnText(int column, const std::string& name);

// An error that ended a run: what() is the original message, unchanged.
class RunError : public std::runtime_error {
 public:
  RunError(const std::string& message, ErrorPlace place, std::vector<std::string> loadWarnings = {},
           std::vector<std::string> runWarnings = {})
      : std::runtime_error(message),
        place_(std::move(place)),
        loadWarnings_(std::move(loadWarnings)),
        runWarnings_(std::move(runWarnings)) {}
  const ErrorPlace& place() const { return place_; }
  // What loading the run's files warned of before it failed: still worth knowing.
  const std::vector<std::string>& loadWarnings() const { return loadWarnings_; }
  // The rows the run had written when it failed: its tables hold them.
  int rowsWritten() const { return rowsWritten_; }
  void setRowsWritten(int rows) { rowsWritten_ = rows; }
  // The warnings the run gave before it failed (already shown as they came).
  const std::vector<std::string>& runWarnings() const { return runWarnings_; }

 private:
  ErrorPlace place_;
  std::vector<std::string> loadWarnings_;
  int rowsWritten_ = 0;
  std::vector<std::string> runWarnings_;
};

}  // namespace exporta
