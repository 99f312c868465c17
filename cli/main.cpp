// exporta-cli: the conversion without a window.
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/arguments.h"
#include "cli/exports_command.h"
#include "cli/output.h"
#include "export/run/error_text.h"
#include "platform/firebird/lock_folder.h"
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
  void placedWarning(std::string_view message, std::string_view place) override {
    std::cerr << warningText(message, place) << std::endl;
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

int printGrid(const std::string& file, const RegionalSettings& regional, const LoadOptions& load,
              cli::StandardOutput& out) {
  Grid grid;
  cli::printWarnings(carregar_dados_grid(grid, file, regional, load).warnings);
  for (int row = 0; row < grid.rowCount(); ++row) {
    for (int col = 0; col < grid.colCount(); ++col) {
      if (col) out.write("\t");
      out.write(escapeCell(grid.cell(col, row)));
    }
    out.write("\n");
  }
  out.flush();
  return 0;
}

// The command's exit status.
int runCommand(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::ios::sync_with_stdio(false);
  const RegionalSettings regional = RegionalSettings::brazilianOnThisMachine();

  // Before the client library starts: it takes its lock folder once.
  fb::useOwnLockFolderWhenShutOut();
  std::variant<cli::Options, int> parsed;
  try {
    // The defaults and the help name the work folder, which may need the user's home.
    parsed = cli::parseArguments(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << oneLine(e.what()) << std::endl;
    return 1;
  }
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const cli::Options& options = std::get<cli::Options>(parsed);

  cli::StandardOutput out;
  if (options.command != cli::Command::Grid) {
    if (options.usesWorkFolder) {
      try {
        const WorkFolder folder = workFolder();
        std::cerr << "Pasta de trabalho: " << describe(folder) << std::endl;
        prepareWorkFolder(folder);
      } catch (const std::exception& e) {
        std::cerr << oneLine(e.what()) << std::endl;
        return 1;
      }
    }
    CliUi ui;
    return cli::runExports(options, regional, ui, out);
  }
  // No thread and no database: the signals act as they do on any command.
  releaseStopSignals();
  try {
    return printGrid(options.gridFile, regional, LoadOptions{options.codePage}, out);
  } catch (const std::exception& e) {
    std::cerr << oneLine(errorBoxText(e.what())) << std::endl;
    return 1;
  }
}
}  // namespace

int main(int argc, char** argv) {
  // Before anything can start a thread: each one, the database client's too, inherits them held.
  exporta::holdStopSignals(true);
  const int status = runCommand(argc, argv);
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // A connection a stop left behind may still wait on its server: the client library's exit
  // handlers would wait with it.
  _exit(status);
}
