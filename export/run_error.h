#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "source/grid.h"

namespace exporta {

// Where a run met an error: the legacy file, the record or sheet row, the column and its raw
// text, and the target field being assigned. Parts not known stay empty.
struct ErrorPlace {
  std::string file;
  Grid::SourceKind sourceKind = Grid::SourceKind::Record;
  std::uint64_t record = 0;  // 0: no row
  int column = -1;           // from 0; -1: no column
  std::string columnName;    // a table's field name
  std::string cell;
  std::string table;
  std::string field;
};

// "arquivo 'GRUPO.DBF', registro 7, coluna 1 (NOME), valor '***', campo GRUPO.DESCRICAO"
std::string placeText(const ErrorPlace& place);

// An error that ended a run: what() is the original message, unchanged.
class RunError : public std::runtime_error {
 public:
  RunError(const std::string& message, ErrorPlace place, std::vector<std::string> loadWarnings = {})
      : std::runtime_error(message),
        place_(std::move(place)),
        loadWarnings_(std::move(loadWarnings)) {}
  const ErrorPlace& place() const { return place_; }
  // What loading the run's files warned of before it failed: still worth knowing.
  const std::vector<std::string>& loadWarnings() const { return loadWarnings_; }
  // The rows the run had written when it failed: its tables hold them.
  int rowsWritten() const { return rowsWritten_; }
  void setRowsWritten(int rows) { rowsWritten_ = rows; }

 private:
  ErrorPlace place_;
  std::vector<std::string> loadWarnings_;
  int rowsWritten_ = 0;
};

}  // namespace exporta
