// The run frame: one export run from its legacy file to its control totals, the same for every
// export; and the database reserved for one run at a time.
#pragma once

#include <string>
#include <string_view>

#include "export/run/exporter.h"
#include "export/run/run_summary.h"
#include "export/target/target_database.h"

namespace exporta {

// Loads the legacy file, empties the tables, walks the rows with progress and a commit per
// row (or per rowsPerCommit rows). A legacy file that does not load, or has fewer fields than
// the export reads, ends the run with its error before anything is emptied; so does a dataset
// or a table to empty that the database lacks. An error ends the run at its row: that row's writes
// are undone, the rows before stay, the progress window stays on screen, and the error
// propagates as a RunError with its place. A stop request ends it with RunInterrupted before the
// tables are emptied or between two rows, its window closed; so does the cancel of a database
// call that kept the stop waiting (TargetDatabase::cancelWhenStopStalls), with the committed rows
// counted. A database another run holds ends it with DatabaseInUse before anything is emptied. A
// check run records every error in the summary instead and returns. However the run ends, once
// its tables are emptied their rows and money sums are read back and compared with what the run
// wrote: a difference ends a run that went well with a RunFailed (a check run records it as a
// problem).
RunSummary runExport(const Exporter& exporter, RunEnvironment& env);

// One run at a time on a database: reserves every table an export writes (TargetDatabase::
// reserveForRun). A run reserves the database for itself and lets it go at its end; a front end
// that reserves it first keeps it across its runs (exporta-cli, for its whole command), and a
// check run keeps it until its front end rolls everything back. DatabaseInUse when another run
// holds it.
void reserveDatabase(TargetDatabase& db);

// "delete from <table>" and a commit with retaining. Table names come from the exporters only.
void limpar_tabela(TargetDatabase& db, std::string_view table);
// "delete from <table>", for a table name of the exporters' data; throws on any other name.
std::string deleteStatement(std::string_view table);

}  // namespace exporta
