// Control totals of an export: the rows and money sums it wrote into each of its tables, kept
// as it binds them, and the same figures read back from the database afterwards.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/dataset.h"

namespace exporta {

class TargetDatabase;

// The money columns of one table an export fills: every column it writes from a legacy amount.
struct MoneyColumns {
  std::string table;  // "NOTA"
  std::vector<std::string> columns;
};

// Letters, digits and underscores only: a table or column name that may go into a statement.
bool isPlainName(std::string_view name);

// Amounts are compared in cents: each value rounded before it is summed, on both sides.
inline std::int64_t cents(double amount) { return std::llround(amount * 100); }

// Rows and, per money column, the sum in cents.
struct TableFigures {
  std::int64_t rows = 0;
  std::vector<std::int64_t> cents;
  bool operator==(const TableFigures&) const = default;
};

// One table's control totals.
struct TableTotals {
  std::string table;                   // as the export names it
  std::vector<std::string> columns;    // its money columns
  TableFigures written;                // what the export bound and kept
  std::vector<double> legacy;          // per column: the amounts as the legacy file holds them
  std::optional<TableFigures> read;    // the table after the export
  std::optional<TableFigures> before;  // a check run: the table before the export emptied it

  bool confirmed() const { return read && *read == written; }
  bool sameAsBefore() const { return read && before && *read == *before; }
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

// The running sums of one table, fed by its dataset at every insert. A row's figures wait
// until the run keeps the row or undoes it.
class TableTally {
 public:
  TableTally(std::size_t table, std::vector<const Field*> money)
      : table_(table), money_(std::move(money)), cents_(money_.size()), legacy_(money_.size()) {}

  void inserted() {
    ++rows_;
    for (std::size_t k = 0; k < money_.size(); ++k) {
      const Field& f = *money_[k];
      if (const auto* v = std::get_if<double>(&f.value())) {
        cents_[k] += cents(*v);
        legacy_[k] += f.unroundedAmount();
      }
    }
  }
  std::size_t table() const { return table_; }
  bool pending() const { return rows_ != 0; }
  // Moves the pending figures into `into`, or drops them.
  void keep(TableTotals& into);
  void drop();

 private:
  std::size_t table_;
  std::vector<const Field*> money_;
  std::int64_t rows_ = 0;
  std::vector<std::int64_t> cents_;
  std::vector<double> legacy_;
};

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
  TableFigures read(const TableTotals& totals);

  TargetDatabase& db_;
  std::vector<TableTotals> totals_;
  std::vector<bool> emptied_;
  std::vector<TableTally> tallies_;
  std::vector<Dataset*> tallied_;
};

}  // namespace exporta
