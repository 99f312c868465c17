// When the rows of a run become permanent: the commit policy, in this one place.
#pragma once

#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>

#include "export/run/control_totals.h"
#include "export/run/text_cuts.h"
#include "export/target/target_database.h"
#include "platform/firebird/firebird.h"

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

  // The control totals and the texts cut follow the rows: kept when a row is, dropped when it
  // is undone.
  void setTotals(ControlTotals* totals) { totals_ = totals; }
  void setCuts(TextCuts* cuts) { cuts_ = cuts; }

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
    dropRow();
    closeRow();
  }

  // The row is written: a batched row's waiting write goes now, and its error is the row's.
  // Committed with commitWhenDue().
  void rowDone() {
    closeRow();
    keepRow();
    ++rowsSinceCommit_;
  }

  // After a row: the commit of a row, or of a full batch. Its failure is no row's.
  void commitWhenDue() {
    if (!check_ && ++pending_ >= batch_) commit();
  }

  // A write of a pass after the walk: permanent as the walk's rows are, at once or with the
  // batch.
  void write() {
    keepRow();
    commitWhenDue();
  }

  void flush() {
    if (check_ || (pending_ == 0 && !emptied_)) return;
    commit();
  }

  // What became of the rows written since the last commit once the run failed or stopped
  // (after failed()): lost when no commit came, or in doubt when the connection went while their
  // commit was under way, which the database may have finished. A batch's emptying goes with
  // its first commit: lost, the tables hold what they held.
  struct Unconfirmed {
    int lost = 0;
    int inDoubt = 0;
    bool emptyingLost = false;
  };
  Unconfirmed unconfirmed() const {
    if (check_) return {};
    if (commitInDoubt_) return {0, rowsSinceCommit_, false};
    return {rowsSinceCommit_, 0, emptied_};
  }

  // The failure was a commit's: it is no row's, nor any cell's.
  bool commitFailed() const { return committing_; }

  // A check run goes on after the row.
  void rowFailed() {
    dropRow();
    if (!rowOpen_) return;
    rowOpen_ = false;
    db_.undoRow();
  }

  // The failed row is undone; in a batch the rows before it are committed, unless their commit
  // is what failed or the connection is gone. Errors here give way to the row's own error (a
  // lost connection has undone everything anyway).
  void failed(const std::exception* error = nullptr) noexcept {
    dropRow();
    try {
      if (!db_.inTransaction()) return;
      if (check_) {
        rowFailed();
      } else if (batch_ > 1 && !committing_ && !fb::connectionLost(error)) {
        if (std::exchange(rowOpen_, false)) db_.abandonRow();
        commit();
      } else {  // the failed row, or the rows whose commit failed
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
  void commit();

  void keepRow() {
    if (totals_) totals_->keepRow();
    if (cuts_) cuts_->keepRow();
  }
  void dropRow() {
    if (totals_) totals_->dropRow();
    if (cuts_) cuts_->dropRow();
  }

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
  int pending_ = 0;          // writes since the last commit
  int rowsSinceCommit_ = 0;  // of them, the walk's rows
  bool committing_ = false;  // a commit under way, or the one that failed
  bool commitInDoubt_ = false;
  bool emptied_ = false;
  bool rowOpen_ = false;
  ControlTotals* totals_ = nullptr;
  TextCuts* cuts_ = nullptr;
};

}  // namespace exporta
