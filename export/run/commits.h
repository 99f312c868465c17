// When the rows of a run become permanent: the commit policy, in this one place.
#pragma once

#include <algorithm>
#include <string_view>
#include <utility>

#include "export/run/control_totals.h"
#include "export/target/target_database.h"

namespace exporta {

// When rows become permanent. One row per commit unless asked otherwise; then a failure undoes
// that row alone (TargetDatabase::beginRow) and the rows before it are still committed, and the
// emptied tables go with the first batch: a run killed before it leaves the earlier run's rows,
// which running again replaces. A check run commits nothing and undoes a failing row to its
// savepoint; the front end rolls everything back at the end.
class Commits {
 public:
  Commits(TargetDatabase& db, int rowsPerCommit, bool check)
      : db_(db), batch_(std::max(rowsPerCommit, 1)), check_(check) {}

  // The control totals follow the rows: kept when a row is, dropped when it is undone.
  void setTotals(ControlTotals* totals) { totals_ = totals; }

  void empty(std::string_view table);

  void rowStarts() {
    if (check_)
      db_.markRow();
    else if (batch_ > 1)
      db_.beginRow();
    else
      return;
    rowOpen_ = true;
  }

  // A dropped row stored nothing; it is not committed on its own.
  void rowDropped() {
    if (totals_) totals_->dropRow();
    closeRow();
  }

  void rowDone() {
    if (totals_) totals_->keepRow();
    if (check_) return closeRow();
    if (batch_ == 1) {
      db_.commitRetaining();
      return;
    }
    closeRow();
    if (++pending_ == batch_) flush();
  }

  // A write of a pass after the walk: permanent as the walk's rows are, at once or with the
  // batch.
  void write() {
    if (totals_) totals_->keepRow();
    if (check_) return;
    if (batch_ == 1) return db_.commitRetaining();
    if (++pending_ == batch_) flush();
  }

  void flush() {
    if (check_ || (pending_ == 0 && !emptied_)) return;
    db_.commitRetaining();
    pending_ = 0;
    emptied_ = false;
  }

  // Rows written since the last commit: lost with a connection that is gone.
  int uncommitted() const { return pending_; }

  // A check run goes on after the row.
  void rowFailed() {
    if (totals_) totals_->dropRow();
    if (!rowOpen_) return;
    rowOpen_ = false;
    db_.undoRow();
  }

  // The failed row is undone; in a batch the rows before it are committed. Errors here give
  // way to the row's own error (a lost connection has undone everything anyway).
  void failed() noexcept {
    if (totals_) totals_->dropRow();
    try {
      if (!db_.inTransaction()) return;
      if (check_) {
        rowFailed();
      } else if (batch_ > 1) {
        if (std::exchange(rowOpen_, false)) db_.abandonRow();
        db_.commitRetaining();
        pending_ = 0;
      } else {
        db_.rollbackRetaining();
      }
    } catch (...) {
      if (check_) return;  // the front end's rollback undoes it all
      try {
        db_.rollbackRetaining();
      } catch (...) {
      }
    }
  }

 private:
  // The row's savepoint stays until the next row's, which takes its name and so releases it,
  // or the commit: one statement per row instead of two. A batched row's waiting write goes
  // now; its error is the row's, and the row is still open for failed().
  void closeRow() {
    if (rowOpen_ && !check_) db_.endRow();
    rowOpen_ = false;
  }

  TargetDatabase& db_;
  int batch_;
  bool check_;
  int pending_ = 0;
  bool emptied_ = false;
  bool rowOpen_ = false;
  ControlTotals* totals_ = nullptr;
};

}  // namespace exporta
