// The figures an export writes into a table, tallied by its dataset at every insert: rows and,
// per money column, the sum in cents. The run reads the same figures back afterwards.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "export/target/dataset.h"

namespace exporta {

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

}  // namespace exporta
