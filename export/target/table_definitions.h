#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace exporta {

enum class ColumnKind { Integer, Float, DateTime, Text };

struct ColumnDef {
  std::string name;
  ColumnKind kind;
  int width = 0;  // characters, text columns only
  bool required = false;
};

// One target dataset: its table, its columns in statement order and its statements (lines
// joined with line breaks, exactly as the new system's datasets hold them).
struct TableDef {
  std::string dataset;  // "qrgrupo"
  std::string table;    // "GRUPO"
  std::vector<ColumnDef> columns;
  std::string insertSql;
  std::string selectSql;
  std::string modifySql;  // qrnota only
};

// The thirteen target datasets, in the window's order.
const std::vector<TableDef>& tableDefinitions();
// Throws std::out_of_range for an unknown dataset name.
const TableDef& tableDefinition(std::string_view dataset);

// Letters, digits and underscores only: a table or column name that may go into a statement.
bool isPlainName(std::string_view name);

// Every table a run may empty or write, upper case: the datasets' tables and IT_PAGAR, which the
// payables export empties beside PAGAR. A run reserves them all, whichever it writes.
const std::vector<std::string>& tablesOfEveryRun();

}  // namespace exporta
