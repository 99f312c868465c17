#include "cli/exports_command.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "cli/check_command.h"
#include "export/exporters.h"
#include "export/run/error_text.h"
#include "export/run/run_checks.h"
#include "export/run/run_frame.h"
#include "export/run/run_report.h"
#include "export/target/target_database.h"
#include "platform/paths/program_paths.h"
#include "platform/signals/stop_signals.h"
#include "source/grid.h"

namespace exporta::cli {

namespace {

// A word as the shell reads it back: plain words as they are, others in single quotes. The
// command's own word is quoted when it holds "=": bare, the shell would take it for a variable.
std::string shellWord(const std::string& word, bool command = false) {
  const bool plain = !word.empty() && !(command && word.find('=') != std::string::npos) &&
                     word.find_first_not_of(
                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                         "0123456789_-./:=+,@%") == std::string::npos;
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The problems that stop the command before it writes, on stderr: the count, then one line
// each, so that the last line is still an error's message.
std::string refuse(const std::vector<std::string>& problems) {
  const std::size_t n = problems.size();
  const std::string message = "Nada foi alterado: antes de começar, " +
                              (n == 1 ? std::string("1 problema foi encontrado")
                                      : std::to_string(n) + " problemas foram encontrados") +
                              ".";
  std::cerr << message << "\n";
  for (const std::string& p : problems) std::cerr << "  " << p << "\n";
  std::cerr.flush();
  return message;
}

// How one run of several goes: the outcome of each export as it ends, the table at the end.
class Outcomes {
 public:
  Outcomes(const Options& options, CommandRecord& record) : options_(options), record_(record) {
    if (!options.all && options.exports.size() < 2) return;
    for (const Exporter* e : options.exports) record.outcomes.push_back({e->name});
  }

  void done(std::size_t index, const RunSummary& s) { set(index, ExportOutcome::State::Done, s); }
  void failed(std::size_t index, const RunSummary& s) {
    set(index, ExportOutcome::State::Failed, s);
  }
  void interrupted(std::size_t index, const RunSummary& s) {
    set(index, ExportOutcome::State::Interrupted, s);
  }

  // The table, and after an export that did not finish, the command that goes on from there.
  void finish(double totalSeconds, StandardOutput& out) {
    if (record_.outcomes.empty()) return;
    record_.totalSeconds = totalSeconds;
    for (std::size_t i = 0; i < record_.outcomes.size(); ++i)
      if (record_.outcomes[i].state != ExportOutcome::State::Done) {
        record_.resumeCommand = resumeCommand(options_, record_.outcomes[i].name);
        break;
      }
    for (const std::string& line : outcomeLines(record_)) out.line(line);
  }

 private:
  void set(std::size_t index, ExportOutcome::State state, const RunSummary& s) {
    if (index >= record_.outcomes.size()) return;
    ExportOutcome& o = record_.outcomes[index];
    o.state = state;
    o.rowsWritten = s.rowsWritten;
    o.rowsInDoubt = s.rowsInDoubt;
    o.tablesKept = !s.emptied || s.emptyingLost;
    o.seconds = s.seconds;
    // A table that differs from the database is a problem of its export too.
    o.problems = static_cast<int>(s.problems.size()) + s.tablesDifferent;
    // The exports whose tables it emptied ahead of them: told if they never run.
    for (const EmptyingStep::Ahead& ahead : s.emptiedAhead)
      for (std::size_t later = index + 1; later < record_.outcomes.size(); ++later)
        if (record_.outcomes[later].name == ahead.filledBy) {
          record_.outcomes[later].emptiedAhead = true;
          break;
        }
  }

  const Options& options_;
  CommandRecord& record_;
};

// The command in the default report's file name: the export, "tudo", or the first of several.
std::string reportName(const Options& options) {
  const std::string prefix = options.check ? "verificar_" : "";
  if (options.all) return prefix + "tudo";
  std::string name = prefix + options.exports.front()->name;
  if (options.exports.size() > 1) name += "_e_mais_" + std::to_string(options.exports.size() - 1);
  return name;
}

// The command as given, options first, as the report's stamp records it.
std::string givenCommand(const Options& options) {
  std::string command = "exporta-cli";
  for (const std::string& word : options.givenOptions) command += " " + shellWord(word);
  if (!options.startFrom.empty()) command += " --a-partir-de " + shellWord(options.startFrom);
  if (options.check) command += " verificar";
  if (options.all) return command + " tudo";
  for (const Exporter* e : options.exports) command += " " + e->name;
  return command;
}

}  // namespace

void printWarnings(const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings) std::cerr << warningLine(w) << std::endl;
}

std::string resumeCommand(const Options& options, const std::string& next) {
  std::string command = shellWord(options.program, true);
  for (std::size_t i = 0; i < options.givenOptions.size(); ++i) {
    const std::string& word = options.givenOptions[i];
    // The command that goes on writes a report of its own: the one of this command stays.
    if (word == "--relatorio") {
      ++i;
      continue;
    }
    if (word.rfind("--relatorio=", 0) == 0) continue;
    command += " " + shellWord(word);
  }
  if (options.all) {
    command += " --a-partir-de " + next + (options.check ? " verificar" : "") + " tudo";
    return command;
  }
  if (options.check) command += " verificar";
  bool from = false;
  for (const Exporter* e : options.exports) {
    from = from || e->name == next;
    if (from) command += " " + e->name;
  }
  return command;
}

int runExports(const Options& options, const RegionalSettings& regional, Ui& ui,
               StandardOutput& out) {
  const auto started = std::chrono::steady_clock::now();
  const auto since = [](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
  };
  const std::time_t startedAt = std::time(nullptr);
  CommandRecord record;
  record.database = options.database;
  record.excel = options.excel;
  record.check = options.check;
  record.stamp = stampAt(startedAt, regional);
  record.command = givenCommand(options);
  std::error_code noFolder;
  record.commandFolder = std::filesystem::current_path(noFolder).string();
  Outcomes outcomes(options, record);
  std::string report = options.report;
  bool reportRefused = false;
  // The table and the report go out however the command ends. Not writing them is a failure of
  // its own; for the default report only a warning.
  const auto finish = [&](int status) {
    try {
      outcomes.finish(since(started), out);
    } catch (const OutputError& e) {
      std::cerr << e.what() << std::endl;
      status = status == 0 ? 1 : status;
    }
    if (report.empty() || reportRefused) return status;
    try {
      writeReport(report, record, options.defaultReport ? ReportFile::Created : ReportFile::Named);
    } catch (const std::exception& e) {
      if (options.defaultReport) {
        std::cerr << "Aviso: " << e.what() << std::endl;
        return status;
      }
      std::cerr << e.what() << std::endl;
      return status == 0 ? 1 : status;
    }
    return status;
  };

  if (options.defaultReport) {
    try {
      report = createReportFile(defaultReportFolder(), reportName(options), startedAt);
    } catch (const std::exception& e) {
      std::cerr << "Aviso: " << e.what() << " O comando segue sem relatório." << std::endl;
    }
  }
  // Ctrl+C, SIGTERM, SIGHUP and a closed output pipe stop the run between two rows; a second
  // one ends it at once. Held since the program started.
  catchStopSignals(true);
  TargetDatabase db(regional, options.database);
  // A server that stops answering must not keep a stop waiting.
  db.cancelWhenStopStalls(stopRequest());
  Grid grid;
  RunEnvironment env{db, grid, regional, ui, options.excel, &stopRequest()};
  env.rowsPerCommit = options.rowsPerCommit;
  env.load = LoadOptions{options.codePage};
  env.check = options.check;
  env.everyExport = &allExporters();
  CommandRun command;
  command.exports = options.exports;
  env.command = &command;

  std::size_t current = 0;
  bool startedCurrent = false;

  try {
    // A check run rolls everything back: its files and tables are problems of each export.
    const std::vector<std::string> problems =
        checkBeforeRun(options.exports, env, RunChecks{!options.check, options.report, &record});
    // A stop while the checks waited, on the connection above all, is a stop before the first
    // export, whatever the checks found.
    if (stopRequest().load() != 0) {
      RunSummary none;
      none.name = options.exports.front()->name;
      throw RunInterrupted(none);
    }
    if (!problems.empty()) {
      record.error = refuse(problems);
      record.problemsBeforeRun = problems;
      record.outcomes.clear();  // nothing ran: no table
      try {
        if (!options.report.empty()) {
          checkReportPlace(options.report, record);
          checkReportWritable(options.report);
        }
      } catch (const std::exception&) {
        reportRefused = true;  // said among the problems
      }
      return finish(1);
    }
    // What would go wrong without stopping a run is told before anything is emptied; the run
    // then goes on, and does not tell it again.
    if (!options.check) {
      for (const RunWarning& w : warningsBeforeRun(options.exports, env)) {
        printWarnings({w.text()});
        env.warnedBefore.push_back(w.message);
      }
    }
    // The whole command is one run: no other may come between its exports.
    reserveDatabase(db);
    if (options.check) {
      record.notConverted = notConvertedYet(options.exports, db);
      env.compareWithDatabase = !record.notConverted;
    }
    for (current = 0; current < options.exports.size(); ++current) {
      const Exporter* exporter = options.exports[current];
      startedCurrent = false;
      if (stopSignal()) {  // between two exports: the next one has not touched its tables
        RunSummary none;
        none.name = exporter->name;
        throw RunInterrupted(none);
      }
      startedCurrent = true;
      command.current = current;
      // An export that ends early still tells what became of its records; its error follows.
      // One that ended before it touched its tables has nothing to tell but the error.
      const auto told = [&](const RunSummary& s) {
        if (!s.emptied && !options.check) return;
        record.summaries.push_back(s);
        out.line(summaryLine(s));
        std::ostringstream details;
        printRunDetails(details, s, options.check);
        out.write(details.str());
        out.flush();
      };
      try {
        const RunSummary s = runExport(*exporter, env);
        outcomes.done(current, s);
        printWarnings(s.loadWarnings);
        if (const std::string pass = secondPassLine(s); !pass.empty())
          std::cerr << pass << std::endl;
        told(s);
      } catch (const RunFailed& e) {
        told(e.summary());
        throw;
      } catch (const RunInterrupted& e) {
        told(e.summary());
        throw;
      }
    }
    if (options.check) {
      db.closeSequence();  // everything the check wrote is undone
      const CheckVerdict verdict = checkVerdict(record.summaries, record.notConverted);
      std::cerr << verdict.text << std::endl;
      return finish(verdict.clean ? 0 : 1);
    }
    db.close();
    return finish(0);
  } catch (const RunInterrupted& e) {
    if (startedCurrent) outcomes.interrupted(current, e.summary());
    printWarnings(e.summary().loadWarnings);
    record.errorWarnings = e.summary().loadWarnings;
    record.errorWarnings.insert(record.errorWarnings.end(), e.summary().runWarnings.begin(),
                                e.summary().runWarnings.end());
    // Between two exports the next one has not started: nothing of it to tell.
    const std::string message =
        options.check    ? "Interrompido: a verificação foi desfeita; nada foi gravado."
        : startedCurrent ? e.what()
                         : "Interrompido antes de " + e.summary().name +
                               "; as exportações anteriores ficam gravadas.";
    std::cerr << message << std::endl;
    record.error = message;
    return finish(128 + stopSignal());
  } catch (const DatabaseInUse& e) {
    record.outcomes.clear();  // nothing ran: no table
    record.error = oneLine(e.what());
    std::cerr << record.error << std::endl;
    return finish(1);
  } catch (const std::exception& e) {
    if (const auto* failed = dynamic_cast<const RunFailed*>(&e))
      outcomes.failed(current, failed->summary());
    if (const auto* run = dynamic_cast<const RunError*>(&e)) {
      printWarnings(run->loadWarnings());
      record.errorWarnings = run->loadWarnings();
      record.errorWarnings.insert(record.errorWarnings.end(), run->runWarnings().begin(),
                                  run->runWarnings().end());
      record.errorPlace = run->place();
      // The database's own failures have no legacy place.
      if (const std::string place = placeText(run->place()); !place.empty())
        std::cerr << "Local: " << oneLine(place) << std::endl;
    }
    record.error = oneLine(errorBoxText(e.what()));
    std::cerr << record.error << std::endl;
    return finish(1);
  }
}

}  // namespace exporta::cli
