/*
 * Finds what would stop or spoil exports while their tables still hold their rows, and hands it
 * back as sentences. checkBeforeRun gathers the stoppers, going from the legacy files to the
 * database and then the report; warningsBeforeRun gathers what only leaves data empty. The single
 * checks throw, and both gatherers catch around each one, so one failure does not hide the next. A
 * run calls several of the same checks itself. Planning the emptying also leaves its plan in
 * env.command, where the command's runs look for it.
 */
#include "export/run/run_checks.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>

#include "export/mapping/text_helpers.h"
#include "export/run/error_text.h"
#include "export/run/run_report.h"
#include "export/run/table_ties.h"
#include "export/target/table_definitions.h"
#include "export/target/target_database.h"
#include "source/file_names.h"
#include "source/loader.h"

namespace exporta {

void requireFields(const Exporter& exporter, const std::string& path, const Grid& grid) {
  requireFields(exporter.name, exporter.columnsRead, path, grid);
}

void requireFields(const std::string& exporterName, int columnsRead, const std::string& path,
                   const Grid& grid) {
  const int count = fieldCount(grid);
  // Extra fields are accepted: an export that reads 12 columns takes a file of 12 or 15 and
  // refuses one of 11.
  if (count >= columnsRead) return;
  throw LoadError("O arquivo '" + path + "' tem " + counted(count, "campo", "campos") +
                  ", mas a exportação " + exporterName + " lê " +
                  counted(columnsRead, "campo", "campos") + ": não é a tabela que ela espera.");
}

void prepareTargets(const Exporter& exporter, TargetDatabase& db) {
  for (const auto& name : exporter.datasets) db.dataset(name).open();
  // The delete runs later, in the run frame; prepared now, a missing table shows before it.
  for (const auto& table : exporter.tablesEmptied) db.prepare(deleteStatement(table));
}

void requireWritable(TargetDatabase& db) {
  auto query = db.prepare("select mon$read_only as somente_leitura from mon$database");
  query->open();
  const Value readOnly = query->column("somente_leitura");
  // Only a non-zero 32-bit integer refuses; a value of any other type in the variant counts as
  // writable.
  if (const auto* flag = std::get_if<std::int32_t>(&readOnly); !flag || *flag == 0) return;
  throw std::runtime_error("A base de dados '" + db.databaseName() +
                           "' está somente para leitura: nenhuma exportação pode gravar nela. "
                           "Libere-a com 'gfix -mode read_write' antes de exportar.");
}

std::vector<std::string> tieProblems(const std::vector<const Exporter*>& exporters,
                                     RunEnvironment& env) {
  // The steps run parallel to the exports: steps[i] belongs to exporters[i], which the loop below
  // relies on to name the export.
  std::vector<EmptyingStep> steps = planEmptying(env.db, exporters, env.suggestable());
  std::vector<std::string> problems;
  std::vector<std::string> seen;  // a key that stops several exports is told once
  for (std::size_t i = 0; i < steps.size(); ++i)
    for (const std::string& p : steps[i].problems) {
      // Compared without the export's name, since the prefix would make the same key look like a
      // new problem for each export.
      if (std::find(seen.begin(), seen.end(), p) != seen.end()) continue;
      seen.push_back(p);
      problems.push_back(exporters[i]->name + ": " + p);
    }
  // A run picks its step by its position in the command, so the plan is kept only for exactly the
  // same exports in the same order. It moves last because the loop above still reads it, and it is
  // kept even with problems, which planOwnEmptying then throws.
  if (env.command && env.command->exports == exporters) env.command->emptying = std::move(steps);
  return problems;
}

std::vector<std::string> checkBeforeRun(const std::vector<const Exporter*>& exporters,
                                        RunEnvironment& env, const RunChecks& checks) {
  std::vector<std::string> problems;
  const auto note = [&](const std::string& who, const std::exception& e) {
    const std::string problem = (who.empty() ? "" : who + ": ") + oneLine(e.what());
    // An export given twice, or two sharing a table, need not say it twice.
    if (std::find(problems.begin(), problems.end(), problem) == problems.end())
      problems.push_back(problem);
  };
  // Needs no connection, so the files' problems are listed even when the database does not open.
  if (checks.filesAndTargets) {
    for (const Exporter* exporter : exporters) {
      const std::string path = legacyFilePath(env.excelFolder, exporter->legacyFile);
      try {
        requireFields(*exporter, path, carregar_cabecalho(path, env.regional, env.load));
      } catch (const std::exception& e) {
        note(exporter->name, e);
      }
    }
  }
  // The database checks below depend on this; run without a connection, they would report its
  // failure again for each export.
  bool connected = false;
  try {
    env.db.ensureConnected();
    connected = true;
  } catch (const DatabaseInUse&) {
    // Leaves the whole check, dropping the file problems noted so far. Clauses are tried in order,
    // so this one must stay above the general one.
    throw;  // nothing to mend here: the other run must end first
  } catch (const std::exception& e) {
    note("", e);
  }
  if (connected) {
    // Like the connection, it would stop every export alike.
    try {
      requireWritable(env.db);
    } catch (const std::exception& e) {
      note("", e);
    }
  }
  if (connected && checks.filesAndTargets) {
    for (const Exporter* exporter : exporters) {
      try {
        prepareTargets(*exporter, env.db);
      } catch (const std::exception& e) {
        note(exporter->name, e);
      }
    }
    try {
      // Added without note: tieProblems has already put the export's name in front and removed
      // repeats.
      for (const std::string& p : tieProblems(exporters, env)) problems.push_back(p);
    } catch (const std::exception& e) {
      note("", e);
    }
  }
  // Checked even when the connection failed, so a bad report path is told in the same pass.
  if (!checks.reportPath.empty()) {
    try {
      // Without a command record, the place is checked against the database and legacy folder
      // alone.
      CommandRecord unnamed;
      unnamed.database = env.db.databaseName();
      unnamed.excel = env.excelFolder;
      checkReportPlace(checks.reportPath, checks.record ? *checks.record : unnamed);
      checkReportWritable(checks.reportPath);
    } catch (const std::exception& e) {
      note("", e);
    }
  }
  return problems;
}

std::string secondFileWarning(const std::exception& error, const SecondFile& file) {
  std::string message = oneLine(error.what());
  // Closes the error's sentence before the consequence follows: "Falha" becomes "Falha." and a
  // text already ending in a full stop stays as it is.
  if (!message.empty() && message.back() != '.') message += '.';
  return message + " " + file.withoutIt;
}

std::string missingMemoWarning(const std::string& memoPath, const std::string& tablePath) {
  return "O arquivo de memos '" + memoPath + "' não foi encontrado: os memos de '" +
         std::filesystem::path(tablePath).filename().string() + "' ficam vazios.";
}

void countMissingMemo(RunSummary& summary, const std::string& tablePath) {
  const auto missing = missingMemoFile(tablePath);
  if (!missing) return;
  ErrorPlace place;
  place.file = std::filesystem::path(tablePath).filename().string();
  summary.problems.push_back({missingMemoWarning(*missing, tablePath), std::move(place)});
}

std::vector<RunWarning> warningsBeforeRun(const std::vector<const Exporter*>& exporters,
                                          const RunEnvironment& env) {
  std::vector<RunWarning> warnings;
  const auto warn = [&](const Exporter& exporter, std::string message) {
    RunWarning w{exporter.name, std::move(message)};
    // An export given twice need not say it twice.
    for (const RunWarning& seen : warnings)
      if (seen.text() == w.text()) return;
    warnings.push_back(std::move(w));
  };
  const auto memo = [&](const Exporter& exporter, const std::string& path) {
    if (const auto missing = missingMemoFile(path))
      warn(exporter, missingMemoWarning(*missing, path));
  };
  for (const Exporter* exporter : exporters) {
    const std::string path = legacyFilePath(env.excelFolder, exporter->legacyFile);
    try {
      memo(*exporter, path);
    } catch (const std::exception&) {
      // A legacy file that does not open: the run refuses it with this error before it empties
      // anything, and the checks before a run list it.
    }
    for (const SecondFile& second : exporter->secondFiles) {
      const std::string secondPath = legacyFilePath(env.excelFolder, second.file);
      // A second file that fails costs a warning, not the export. Its memo is looked for only
      // after its header passes, so a bad file is told once.
      try {
        requireFields(exporter->name, second.columnsRead, secondPath,
                      carregar_cabecalho(secondPath, env.regional, env.load));
        memo(*exporter, secondPath);
      } catch (const std::exception& e) {
        warn(*exporter, secondFileWarning(e, second));
      }
    }
  }
  return warnings;
}

bool notConvertedYet(const std::vector<const Exporter*>& exporters, TargetDatabase& db) {
  for (const Exporter* exporter : exporters)
    for (const std::string& table : exporter->tablesEmptied) {
      // The name is joined into the SQL text, so it must be plain. Thrown outside the try below, a
      // bad name is not passed over as a missing table.
      if (!isPlainName(table)) throw std::invalid_argument("Nome de tabela inválido: " + table);
      std::unique_ptr<Query> firstRow;
      try {
        firstRow = db.prepare("select first 1 1 as um from " + table);
      } catch (const std::exception&) {
        continue;  // the check of the export lists the missing table as its problem
      }
      // One row in one table settles the answer. An error while opening is not caught here and
      // reaches the caller.
      if (firstRow->open()) return false;
    }
  // Also reached when there was no table to look at or none could be prepared.
  return true;
}

}  // namespace exporta
