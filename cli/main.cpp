// exporta-cli: the conversion without a window.
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/arguments.h"
#include "cli/check_command.h"
#include "export/error_text.h"
#include "export/run_frame.h"
#include "export/run_report.h"
#include "export/target_database.h"
#include "platform/paths/program_paths.h"
#include "platform/regional/regional_settings.h"
#include "platform/signals/stop_signals.h"
#include "source/grid.h"
#include "source/loader.h"

namespace {

using namespace exporta;

// One progress line on stderr, redrawn in place when stderr is a terminal: the export, the
// percentage, rows per second and the time left.
class LineProgress : public ProgressView {
 public:
  LineProgress(std::string_view message, int maximum, bool terminal)
      : message_(message),
        maximum_(maximum),
        terminal_(terminal),
        started_(std::chrono::steady_clock::now()) {
    draw(0);
  }
  void step(int position, std::string_view message) override {
    message_ = message;
    draw(position);
  }
  void finish() override {
    if (terminal_) std::cerr << "\r\033[K" << std::flush;
  }
  ~LineProgress() override {
    if (terminal_) std::cerr << "\n";  // a failed run leaves its line, the error follows
  }

 private:
  void draw(int position) {
    if (!terminal_) return;
    const int percent = maximum_ > 0 ? static_cast<int>(position * 100LL / maximum_) : 0;
    std::cerr << "\r\033[K" << message_ << " " << percent << "%";
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    if (position > 0 && elapsed > 0) {
      const double rate = position / elapsed;
      const long left = std::lround((maximum_ - position) / rate);
      char text[64];
      std::snprintf(text, sizeof text, "  %ld linhas/s  faltam %ld:%02ld", std::lround(rate),
                    left / 60, left % 60);
      std::cerr << text;
    }
    std::cerr << std::flush;
  }
  std::string message_;
  int maximum_;
  bool terminal_;
  std::chrono::steady_clock::time_point started_;
};

class CliUi : public Ui {
 public:
  std::unique_ptr<ProgressView> beginProgress(std::string_view message, int maximum) override {
    return std::make_unique<LineProgress>(message, maximum, isatty(STDERR_FILENO) != 0);
  }
  void warning(std::string_view message) override {
    std::cerr << "ATENÇÃO: " << message << std::endl;
  }
};

std::string escapeCell(std::string_view cell) {
  std::string out;
  out.reserve(cell.size());
  for (char c : cell) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Load warnings do not stop anything; the window shows no box for them.
void printWarnings(const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings) std::cerr << "Aviso: " << w << std::endl;
}

int printGrid(const std::string& file, const RegionalSettings& regional, const LoadOptions& load) {
  Grid grid;
  printWarnings(carregar_dados_grid(grid, file, regional, load).warnings);
  std::string line;
  for (int row = 0; row < grid.rowCount(); ++row) {
    line.clear();
    for (int col = 0; col < grid.colCount(); ++col) {
      if (col) line += '\t';
      line += escapeCell(grid.cell(col, row));
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return 0;
}

// The error as one line, so that it stays the last line of stderr.
std::string oneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// The command in the default report's file name: the export, "tudo", or the first of several.
std::string reportName(const cli::Options& options) {
  const std::string prefix = options.check ? "verificar_" : "";
  if (options.exports == allExporters()) return prefix + "tudo";
  std::string name = prefix + options.exports.front()->name;
  if (options.exports.size() > 1) name += "_e_mais_" + std::to_string(options.exports.size() - 1);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::ios::sync_with_stdio(false);
  const RegionalSettings regional = RegionalSettings::fromLocale();

  const auto parsed = cli::parseArguments(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const cli::Options& options = std::get<cli::Options>(parsed);

  const std::time_t started = std::time(nullptr);
  CommandRecord record{options.database,          options.excel, options.check, {}, {}, {}, {},
                       stampAt(started, regional)};
  std::string report = options.report;
  // The report goes out however the command ends. Not writing the one asked for is a failure of
  // its own; the default one is only a warning.
  const auto reported = [&](int status) {
    if (report.empty()) return status;
    try {
      writeReport(report, record);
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
  try {
    const LoadOptions load{options.codePage};
    if (options.command == cli::Command::Grid) return printGrid(options.gridFile, regional, load);
    if (options.defaultReport) {
      try {
        report = createReportFile(defaultReportFolder(), reportName(options), started);
      } catch (const std::exception& e) {
        std::cerr << "Aviso: " << e.what() << " O comando segue sem relatório." << std::endl;
      }
    }

    // Ctrl+C, SIGTERM and SIGHUP stop the run between two rows; a second one ends it at once.
    catchStopSignals();
    TargetDatabase db(regional, options.database);
    Grid grid;
    CliUi ui;
    // As the window does at start: connect now and silently; a failure shows at the first export.
    try {
      db.ensureConnected();
    } catch (const std::exception&) {
    }
    RunEnvironment env{db, grid, regional, ui, options.excel, &stopRequest()};
    env.rowsPerCommit = options.rowsPerCommit;
    env.load = load;
    env.check = options.check;
    for (const Exporter* exporter : options.exports) {
      if (stopSignal()) {  // between two exports: the next one has not touched its tables
        RunSummary none;
        none.name = exporter->name;
        throw RunInterrupted(none);
      }
      // An export that ends early still tells what became of its records; its error follows.
      // One that ended before it touched its tables has nothing to tell but the error.
      const auto told = [&](const RunSummary& s) {
        if (!s.emptied && !options.check) return;
        record.summaries.push_back(s);
        std::cout << summaryLine(s) << std::endl;
        cli::printRunDetails(std::cout, s, options.check);
      };
      try {
        const RunSummary s = runExport(*exporter, env);
        printWarnings(s.loadWarnings);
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
      const cli::CheckVerdict verdict = cli::checkVerdict(record.summaries);
      std::cerr << verdict.text << std::endl;
      return reported(verdict.clean ? 0 : 1);
    }
    db.close();
    return reported(0);
  } catch (const RunInterrupted& e) {
    std::cout.flush();
    printWarnings(e.summary().loadWarnings);
    record.errorWarnings = e.summary().loadWarnings;
    const std::string message =
        options.check ? "Interrompido: a verificação foi desfeita; nada foi gravado." : e.what();
    std::cerr << message << std::endl;
    record.error = message;
    return reported(128 + stopSignal());
  } catch (const std::exception& e) {
    std::cout.flush();
    if (const auto* run = dynamic_cast<const RunError*>(&e)) {
      printWarnings(run->loadWarnings());
      record.errorWarnings = run->loadWarnings();
      record.errorPlace = run->place();
      std::cerr << "Local: " << oneLine(placeText(run->place())) << std::endl;
    }
    record.error = oneLine(errorBoxText(e.what()));
    std::cerr << record.error << std::endl;
    return reported(1);
  }
}
