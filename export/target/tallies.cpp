/*
 * Settles the pending figures: added to the table's totals and zeroed, or just zeroed.
 */
#include "export/target/tallies.h"

#include <algorithm>

namespace exporta {

void TableTally::keep(TableTotals& into) {
  into.written.rows += rows_;
  rows_ = 0;
  // Both vectors in `into` must already hold an entry per money column; indexing never grows them.
  for (std::size_t k = 0; k < money_.size(); ++k) {
    into.written.cents[k] += cents_[k];
    into.legacy[k] += legacy_[k];
    cents_[k] = 0;
    legacy_[k] = 0;
  }
}

void TableTally::drop() {
  rows_ = 0;
  std::fill(cents_.begin(), cents_.end(), 0);
  std::fill(legacy_.begin(), legacy_.end(), 0.0);
}

}  // namespace exporta
