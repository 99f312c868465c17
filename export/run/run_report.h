// The record of a command and its Markdown report, shared by the window and exporta-cli.
#pragma once

#include <ctime>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "export/run/run_frame.h"
#include "platform/regional/regional_settings.h"

namespace exporta {

// The program's version, as --version prints it.
const char* programVersion();

// When, by which program, where and by whom a command ran, the regional settings it read
// numbers and dates in, and the machine's own locale: the head of every report.
struct ReportStamp {
  std::string when;  // "15/12/2026 13:45:10", local time
  std::string version;
  std::string machine;
  std::string user;
  std::string regional;       // RegionalSettings::describe()
  std::string machineLocale;  // RegionalSettings::machineLocale
};
ReportStamp stampAt(std::time_t when, const RegionalSettings& regional);

// How one export of a command of several ended, for the table at the end.
struct ExportOutcome {
  enum class State { Done, Failed, Interrupted, NotRun };
  std::string name;
  State state = State::NotRun;
  int rowsWritten = 0;
  int rowsInDoubt = 0;  // their commit got no answer: "731 ou 732"
  // Failed or stopped before its tables were emptied (or with an emptying never committed):
  // they hold what they held, "não esvaziou".
  bool tablesKept = false;
  // Did not run, but an earlier export emptied its tables ahead of it: "esvaziada".
  bool emptiedAhead = false;
  double seconds = 0;
  int problems = 0;  // a check run's
};

// What one command did, for the report: written as it goes, so an error still has it.
struct CommandRecord {
  std::string database;
  std::string excel;
  bool check = false;
  // A check run on a database whose tables were all empty: only the files were judged.
  bool notConverted = false;
  std::vector<RunSummary> summaries;
  std::string error;  // the message that ended the command, if one did
  std::optional<ErrorPlace> errorPlace;
  std::vector<std::string> errorWarnings;  // the failed export's load warnings
  ReportStamp stamp;
  // What stopped the command before it wrote anything, one sentence each.
  std::vector<std::string> problemsBeforeRun;
  // A command of several exports: each one's outcome, the total time, and after a failure or a
  // stop the command that goes on from there. Empty for a single export.
  std::vector<ExportOutcome> outcomes;
  double totalSeconds = 0;
  std::string resumeCommand;
  // The command as given ("exporta-cli --relatorio r.md grupo") and the folder it ran in: what
  // tells an earlier report of this same command, which its report may replace. Empty for the
  // window, whose reports are new files.
  std::string command;
  std::string commandFolder;
};

// The error that ended a command, as its report tells it: the message as the error box shows
// it, and for a run's error its place and its load warnings.
void recordError(CommandRecord& record, const std::exception& error);

// A check run on a database no conversion has filled yet says so.
inline constexpr const char* kNotConvertedYet =
    "base ainda não convertida: a comparação fica para depois";

// The table of outcomes as printed at the end of the command, a line each, with the total time
// and the resume command when there is one.
std::vector<std::string> outcomeLines(const CommandRecord& record);

// "grupo: 5 lidas, 5 gravadas, 0 ignoradas, 0 duplicadas, 0.012 s, 0 com nome não encontrado,
// 6 registros no arquivo, 1 excluídos, 0 com falha, 0 não alcançados, conferido"; a check run
// adds how its tables compare with the database. Rows undone without a commit follow "não
// alcançados"; texts cut to their column come last.
std::string summaryLine(const RunSummary& s);
// "1 texto cortado", "3 textos cortados".
std::string textsCutText(int count);
// "conferido", "diferença na base" or "não conferido: <why>".
std::string totalsVerdict(const RunSummary& s);
// Whether every record of the file has its fate: written, passed over, duplicate, failed, not
// reached, or undone or in doubt with a commit that did not come.
bool accountedFor(const RunSummary& s);

// "nome não encontrado (cliente): 'Tintas Itaúna' 3x, existe como 'TINTAS ITAANA', cadastro 38"
std::string unresolvedText(const Lookups::Unresolved& u);

// How far the pass over a second file got, "" when the export has none: "nfe.DBF: 3043 de 4045
// notas completadas com os dados da NF-e, 12 registros sem nota".
std::string secondPassLine(const RunSummary& s);

// What a command did, in a few lines of plain text (the window's tooltips): each export's
// summary line with the names not found and its warnings, or the error that ended it and where.
std::string resultText(const CommandRecord& record);
inline constexpr std::size_t kNamesShown = 5;

// A check run's problems grouped by message, most frequent first: the message, how many, and
// the places of the first few.
struct ProblemGroup {
  std::string message;
  int count = 0;
  std::vector<ErrorPlace> places;
};
std::vector<ProblemGroup> groupProblems(const std::vector<RunSummary::Problem>& problems);
inline constexpr std::size_t kPlacesShown = 5;

// A new, empty report file in folder (made when missing), named after the moment and the
// command: "2026-12-15_13-45-10_grupo.md", or "..._grupo_2.md" and on when that name is taken,
// so that two commands in one second never share a file. Throws std::runtime_error when it
// cannot be made.
std::string createReportFile(const std::string& folder, const std::string& command,
                             std::time_t when);

// Whether the report of this command may go to path, found without writing: never over the
// target database (a server's too when the server is this machine), a table, memo file or sheet
// in the legacy folder (any case of its name), nor any file already there but an earlier report
// of this same command. Throws std::runtime_error saying why not.
void checkReportPlace(const std::string& path, const CommandRecord& record);

// Where the report goes: a path the user named, where it replaces nothing but an earlier report
// of the same command (checked again as it is put in place), or the new file createReportFile
// made for this command.
enum class ReportFile { Named, Created };

// The Markdown report of the command. It appears whole or not at all: written beside its place
// under another name, then renamed. Throws std::runtime_error with the system's reason when the
// file cannot be written, or with why it may not replace what is there.
void writeReport(const std::string& path, const CommandRecord& record, ReportFile file);

// Whether writeReport could write there, found by making and removing a file beside it; throws
// as writeReport does.
void checkReportWritable(const std::string& path);

}  // namespace exporta
