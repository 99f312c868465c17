// The record of a command and its Markdown report, shared by the window and exporta-cli.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "export/run_frame.h"

namespace exporta {

// How one export of a command of several ended, for the table at the end.
struct ExportOutcome {
  enum class State { Done, Failed, Interrupted, NotRun };
  std::string name;
  State state = State::NotRun;
  int rowsWritten = 0;
  double seconds = 0;
  int problems = 0;  // a check run's
};

// What one command did, for the report: written as it goes, so an error still has it.
struct CommandRecord {
  std::string database;
  std::string excel;
  bool check = false;
  std::vector<RunSummary> summaries;
  std::string error;  // the message that ended the command, if one did
  std::optional<ErrorPlace> errorPlace;
  std::vector<std::string> errorWarnings;  // the failed export's load warnings
  // What stopped the command before it wrote anything, one sentence each.
  std::vector<std::string> problemsBeforeRun;
  // A command of several exports: each one's outcome, the total time, and after a failure or a
  // stop the command that goes on from there. Empty for a single export.
  std::vector<ExportOutcome> outcomes;
  double totalSeconds = 0;
  std::string resumeCommand;
};

// The table of outcomes as printed at the end of the command, a line each, with the total time
// and the resume command when there is one.
std::vector<std::string> outcomeLines(const CommandRecord& record);

// "grupo: 5 lidas, 5 gravadas, 0 ignoradas, 0 duplicadas, 0.012 s, 0 com nome não encontrado"
std::string summaryLine(const RunSummary& s);

// A check run's problems grouped by message, most frequent first: the message, how many, and
// the places of the first few.
struct ProblemGroup {
  std::string message;
  int count = 0;
  std::vector<ErrorPlace> places;
};
std::vector<ProblemGroup> groupProblems(const std::vector<RunSummary::Problem>& problems);
inline constexpr std::size_t kPlacesShown = 5;

// The Markdown report of the command. It appears whole or not at all: written beside its place
// under another name, then renamed. Throws std::runtime_error with the system's reason when the
// file cannot be written.
void writeReport(const std::string& path, const CommandRecord& record);

// Whether writeReport could write there, found by making and removing a file beside it; throws
// as writeReport does.
void checkReportWritable(const std::string& path);

}  // namespace exporta
