#pragma once

#include <string>
#include <variant>
#include <vector>

#include "export/run/run_frame.h"

namespace exporta::cli {

enum class Command { Exports, Grid };

// What the command line asks for, with the defaults filled in.
struct Options {
  Command command = Command::Exports;
  std::string database;
  std::string excel;
  int rowsPerCommit = 1;
  std::vector<const Exporter*> exports;  // in the order given; `tudo` adds all twelve
  bool all = false;                      // `tudo`: the summary table and the resume line
  // --a-partir-de: where `tudo` starts; exports holds that one and those after it.
  std::string startFrom;
  // The program as it was called (argv[0]) and the words of the options as given, but
  // --a-partir-de and its value: a resume line repeats them.
  std::string program = "exporta-cli";
  std::vector<std::string> givenOptions;
  std::string gridFile;
  std::string codePage;  // an iconv name every DBF is read in; empty: each file's header decides
  bool check = false;    // verificar: the exports run and are rolled back
  std::string report;    // --relatorio: a Markdown report of the command goes there
  // Without --relatorio the report goes to the folder "relatorios" of the work folder, unless
  // --sem-relatorio.
  bool defaultReport = true;
  // A default of the work folder is in use: the database, the legacy folder or the report's.
  bool usesWorkFolder = true;
};

// Parses the command line. Help, version and usage errors are printed here, and their exit
// status (0, or 2 for a usage error) comes back instead of options.
std::variant<Options, int> parseArguments(int argc, const char* const* argv);

}  // namespace exporta::cli
