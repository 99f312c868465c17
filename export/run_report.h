// The record of a command and its Markdown report, shared by the window and exporta-cli.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "export/run_frame.h"

namespace exporta {

// What one command did, for the report: written as it goes, so an error still has it.
struct CommandRecord {
  std::string database;
  std::string excel;
  bool check = false;
  std::vector<RunSummary> summaries;
  std::string error;  // the message that ended the command, if one did
  std::optional<ErrorPlace> errorPlace;
  std::vector<std::string> errorWarnings;  // the failed export's load warnings
};

// "grupo: 5 lidas, 5 gravadas, 0 ignoradas, 0 duplicadas, 0.012 s, 0 com nome não encontrado,
// 6 registros no arquivo, 1 excluídos, 0 com falha, 0 não alcançados, conferido"; a check run
// adds how its tables compare with the database.
std::string summaryLine(const RunSummary& s);
// "conferido", "diferença na base" or "não conferido: <why>".
std::string totalsVerdict(const RunSummary& s);
// Whether every record of the file has its fate: written, passed over, duplicate, failed or
// not reached.
bool accountedFor(const RunSummary& s);

// "nome não encontrado (cliente): 'Tintas Itaúna' 3x, existe como 'TINTAS ITAANA', cadastro 38"
std::string unresolvedText(const Lookups::Unresolved& u);

// A check run's problems grouped by message, most frequent first: the message, how many, and
// the places of the first few.
struct ProblemGroup {
  std::string message;
  int count = 0;
  std::vector<ErrorPlace> places;
};
std::vector<ProblemGroup> groupProblems(const std::vector<RunSummary::Problem>& problems);
inline constexpr std::size_t kPlacesShown = 5;

// The Markdown report of the command. Throws std::runtime_error when the file cannot be written.
void writeReport(const std::string& path, const CommandRecord& record);

}  // namespace exporta
