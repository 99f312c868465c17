#include "export/run/run_checks.h"

#include <algorithm>
#include <exception>
#include <string>

#include "export/run/error_text.h"
#include "export/run/run_report.h"
#include "source/file_names.h"
#include "source/loader.h"

namespace exporta {

namespace {

std::string fields(int count) {
  return std::to_string(count) + (count == 1 ? " campo" : " campos");
}

}  // namespace

void requireFields(const Exporter& exporter, const std::string& path, const Grid& grid) {
  const int count = fieldCount(grid);
  if (count >= exporter.columnsRead) return;
  throw LoadError("O arquivo '" + path + "' tem " + fields(count) + ", mas a exportação " +
                  exporter.name + " lê " + fields(exporter.columnsRead) +
                  ": não é a tabela que ela espera.");
}

void prepareTargets(const Exporter& exporter, TargetDatabase& db) {
  for (const auto& name : exporter.datasets) db.dataset(name).open();
  // The delete runs later, in the run frame; prepared now, a missing table shows before it.
  for (const auto& table : exporter.tablesEmptied) db.prepare(deleteStatement(table));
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
  bool connected = false;
  try {
    env.db.ensureConnected();
    connected = true;
  } catch (const DatabaseInUse&) {
    throw;  // nothing to mend here: the other run must end first
  } catch (const std::exception& e) {
    note("", e);
  }
  if (connected && checks.filesAndTargets) {
    for (const Exporter* exporter : exporters) {
      try {
        prepareTargets(*exporter, env.db);
      } catch (const std::exception& e) {
        note(exporter->name, e);
      }
    }
  }
  if (!checks.reportPath.empty()) {
    try {
      checkReportWritable(checks.reportPath);
    } catch (const std::exception& e) {
      note("", e);
    }
  }
  return problems;
}

}  // namespace exporta
