// What a run did: its counts, warnings, problems and control totals, and the two ways a run ends
// early (a stop the front end asked for, an error) carrying them.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/lookups/lookups.h"
#include "export/run/control_totals.h"
#include "export/run/run_error.h"
#include "export/run/table_ties.h"
#include "export/run/text_cuts.h"

namespace exporta {

struct RunSummary {
  std::string name;
  int rowsRead = 0;       // grid rows walked
  int rowsWritten = 0;    // rows that passed the key test and were written
  int rowsSkipped = 0;    // rows the key test passed over
  int rowsDuplicate = 0;  // rows dropped as repeating a row the run already wrote
  double seconds = 0;
  std::vector<std::string> loadWarnings;  // the legacy file loaded, but the user should know these
  int rowsUnresolved = 0;  // rows written with a name a lookup did not find left empty
  std::vector<Lookups::Unresolved> unresolved;  // most frequent first
  // A check run's failures, each with its place; a real run throws the first instead.
  struct Problem {
    std::string message;
    ErrorPlace place;
  };
  std::vector<Problem> problems;

  // The run's own warnings, each as shown with its place ("ATENÇÃO: ALIQ ICMS DIFERENTE —
  // arquivo 'ESTOQUE.DBF', registro 12, código 000123, valor '012'"; a second file that does
  // not read).
  std::vector<std::string> runWarnings;
  // A pass after the walk over a second file that completes the documents written (the NF-e
  // data of the sales invoices): how far it got.
  struct SecondPass {
    std::string file;
    bool loaded = false;    // the file was read
    bool finished = false;  // every record was seen
    int records = 0;        // records of the file
    int recordsSeen = 0;
    int documents = 0;  // documents the walk wrote, that the pass could complete
    int completed = 0;  // documents it completed
    int unmatched = 0;  // records that found no document
  };
  std::optional<SecondPass> secondPass;
  // The proof of the run. Every record of the legacy file (its main one, when it reads two) is
  // written, passed over by the key test, dropped as a duplicate, failed or not reached.
  int recordsInFile = 0;   // deleted ones apart
  int recordsDeleted = 0;  // in the file, marked deleted: never exported
  int rowsFailed = 0;      // a check run's failing rows, or the row a run stopped at
  int rowsNotReached = 0;  // after a stop or an error
  // Written, but the run failed or stopped before their commit and the database undid them.
  int rowsLost = 0;
  // Written, and their commit was under way when the connection went: the database may hold
  // them or not. Not among rowsWritten, which counts only what surely reached a commit.
  int rowsInDoubt = 0;
  bool emptied = false;  // the run got as far as emptying its tables
  // ...but the emptying waited for a batch's commit that never came: they hold what they held.
  bool emptyingLost = false;
  // Tables of later exports of the command emptied with this one's, as a foreign key asks.
  std::vector<EmptyingStep::Ahead> emptiedAhead;
  // Texts longer than their column, cut to its width: how many, and the first few.
  int textsCut = 0;
  std::vector<TextCut> textCuts;
  // Per table the run emptied: the rows and money sums it wrote, read back from the database.
  std::vector<TableTotals> totals;
  std::string totalsNotRead;  // why they were not read back; empty when they were
  // A check run: tables whose figures differ from what the database held before the run.
  int tablesDifferent = 0;
};

// The rows written as a figure: "731", or "731 ou 732" when the commit of the last was under way
// as the connection went.
std::string writtenFigure(const RunSummary& s);
std::string writtenFigure(int written, int inDoubt);
// What the figures of a run that failed or stopped leave uncertain or undone: the rows whose
// commit got no answer, the rows undone without a commit, an emptying that never reached the
// database; "" when nothing.
std::string unconfirmedText(const RunSummary& s);

// A warning as the command line and the report show it: "ATENÇÃO: <message> — <place>".
std::string warningText(std::string_view message, std::string_view place);
// A warning on a line of its own: a run's warning already says "ATENÇÃO: ", a load warning gets
// "Aviso: ".
std::string warningLine(std::string_view warning);

// A run stopped at a row boundary because the front end asked it to. Every row before the stop
// is committed, nothing of the next one was written; a stop that had to cut a database call
// short tells what that left uncertain.
class RunInterrupted : public std::runtime_error {
 public:
  explicit RunInterrupted(RunSummary summary);
  const RunSummary& summary() const { return summary_; }

 private:
  RunSummary summary_;
};

// An error that ended a run, with what the run had done by then.
class RunFailed : public RunError {
 public:
  RunFailed(const std::string& message, ErrorPlace place, RunSummary summary)
      : RunError(message, std::move(place), summary.loadWarnings, summary.runWarnings),
        summary_(std::move(summary)) {
    setRowsWritten(summary_.rowsWritten);
  }
  const RunSummary& summary() const { return summary_; }

 private:
  RunSummary summary_;
};

}  // namespace exporta
