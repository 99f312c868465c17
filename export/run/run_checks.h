// What can be checked before a run writes anything, so that a run that cannot finish is refused
// while every table still holds what it held.
#pragma once

#include <string>
#include <vector>

#include "export/run/run_frame.h"
#include "export/run/run_report.h"

namespace exporta {

// A legacy file with fewer fields than its export reads is not the layout the mapping was
// written for (its cells would read as empty and convert into garbage): a LoadError naming the
// file, its field count and how many the export reads.
void requireFields(const Exporter& exporter, const std::string& path, const Grid& grid);
void requireFields(const std::string& exporterName, int columnsRead, const std::string& path,
                   const Grid& grid);

// Opens the export's datasets (their statements prepare against the tables) and prepares the
// delete of every table it empties, without running it: a table or column the run needs and
// the database lacks fails here, before anything is emptied. Connects on demand.
void prepareTargets(const Exporter& exporter, TargetDatabase& db);

// A database the engine opened read-only takes no write: the message says so and how to
// change it, before anything is emptied.
void requireWritable(TargetDatabase& db);

// What the database's foreign keys would refuse once these exports empty their tables: rows of
// a table the command does not empty pointing into one it empties, or a table the command
// fills before it empties the one it points into (table_ties.h). One sentence each, the export
// it stops first; none: tied tables are emptied children first, in the command's order, as the
// plan kept for the command's runs (RunEnvironment::command) says.
std::vector<std::string> tieProblems(const std::vector<const Exporter*>& exporters,
                                     RunEnvironment& env);

// Every problem that would stop these exports, found without writing: each legacy file
// exists (any case) and its header reads with enough fields; the database opens, can be
// written and has the tables and columns the exports write; no foreign key would refuse the
// emptying; the report (when one is asked) may go where it is asked to (checkReportPlace) and
// can be written there. One
// sentence per problem, the export's name first where it is one export's; none: the run may
// start. A database that does not open is one problem, whatever the number of exports.
struct RunChecks {
  // A check run lists its files' and tables' problems as problems of each export: it asks only
  // for what would stop every export alike (the connection, the report).
  bool filesAndTargets = true;
  std::string reportPath;  // empty: no report
  // The command the report is for: its database, legacy folder and command line.
  const CommandRecord* record = nullptr;
};
std::vector<std::string> checkBeforeRun(const std::vector<const Exporter*>& exporters,
                                        RunEnvironment& env, const RunChecks& checks);

// What would go wrong without stopping an export, told before anything is emptied so that the
// user can stop there: a second file that does not read or lacks fields (the documents stay
// without what it holds), a table with memo fields whose memo file is missing (its memos stay
// empty). A legacy file that does not open is the run's refusal, not a warning here.
struct RunWarning {
  std::string exporter;
  std::string message;
  std::string text() const { return exporter + ": " + message; }
};
std::vector<RunWarning> warningsBeforeRun(const std::vector<const Exporter*>& exporters,
                                          const RunEnvironment& env);

// The warning of a second file that does not read, before the run and in it alike.
std::string secondFileWarning(const std::exception& error, const SecondFile& file);
// "O arquivo de memos '<memo>' não foi encontrado: os memos de 'ESTOQUE.DBF' ficam vazios."
std::string missingMemoWarning(const std::string& memoPath, const std::string& tablePath);
// A check run counts a table's missing memo file as a problem of its export, with the table as
// its place.
void countMissingMemo(RunSummary& summary, const std::string& tablePath);

// Whether no table these exports empty holds a row yet: a database no conversion has filled.
// A table that cannot be read (one the database lacks) is left to the exports' own checks.
bool notConvertedYet(const std::vector<const Exporter*>& exporters, TargetDatabase& db);

}  // namespace exporta
