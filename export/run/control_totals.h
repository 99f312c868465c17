// Control totals of an export: the rows and money sums its datasets tallied as it wrote each of
// its tables, and the same figures read back from the database afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/target/dataset.h"
#include "export/target/tallies.h"

namespace exporta {

class TargetDatabase;

// The money columns of one table an export fills: every column it writes from a legacy amount.
struct MoneyColumns {
  std::string table;  // "NOTA"
  std::vector<std::string> columns;
};

// "1234,56" from cents.
std::string centsText(std::int64_t cents);
// What differs between what the export wrote and what the table holds, one per figure: the
// column (empty for the row count) and "PRODUTO.PRECO: a exportação gravou soma 10,00, a base
// tem 10,50 (diferença 0,50)".
struct TotalsDifference {
  std::string column;
  std::string text;
};
std::vector<TotalsDifference> totalsDifferences(const TableTotals& totals);
// A check run's comparison of the table before and after: "na base: 3 linhas, soma TOTAL
// 10,00 · a conversão gravaria: 3, soma TOTAL 10,00 · igual", then a line per other column.
std::vector<std::string> comparisonLines(const TableTotals& totals);
// The legacy side of each column: "PRODUTO.PRECO: no arquivo 10,004, gravado 10,00
// (arredondamento 0,004)".
std::vector<std::string> legacyLines(const TableTotals& totals);

// A table's rows and the sums of the given money columns, in cents, as the database holds them.
// One aggregate query; the names come from the exporters' data.
TableFigures readFigures(TargetDatabase& db, const std::string& table,
                         const std::vector<std::string>& columns);

// The control totals of one run. Built before anything is emptied: the names come from the
// exporter's data only and are checked here. While it lives, the datasets tally their inserts.
class ControlTotals {
 public:
  ControlTotals(TargetDatabase& db, const std::vector<std::string>& tablesEmptied,
                const std::vector<std::string>& datasets, const std::vector<MoneyColumns>& money);
  ~ControlTotals();
  ControlTotals(const ControlTotals&) = delete;
  ControlTotals& operator=(const ControlTotals&) = delete;

  // A check run: the tables as the database holds them now. One aggregate query per table.
  void readBefore();
  // A check run: the table as it was before an earlier export emptied it ahead of this one.
  void setBefore(std::string_view table, const TableFigures& figures);
  // The table is empty now: from here on, it holds what the run writes.
  void emptied(std::string_view table);
  // The row under way is done, or undone.
  void keepRow() {
    for (TableTally& t : tallies_)
      if (t.pending()) t.keep(totals_[t.table()]);
  }
  void dropRow() {
    for (TableTally& t : tallies_)
      if (t.pending()) t.drop();
  }
  // Every table the run emptied, read back. One aggregate query per table.
  void readBack();
  // Tables that were never emptied are left out: the run did not own them.
  std::vector<TableTotals> results() const;

 private:
  TargetDatabase& db_;
  std::vector<TableTotals> totals_;
  std::vector<bool> emptied_;
  std::vector<TableTally> tallies_;
  std::vector<Dataset*> tallied_;
};

}  // namespace exporta
