#pragma once

#include <string>

namespace exporta {

// The folder of the running program's file.
std::string programFolder();

// Where a conversion's files are: the folder "excel" of legacy files, the default database
// DADOS.FDB and the folder "relatorios" of reports.
struct WorkFolder {
  enum class Origin {
    Program,   // a copy in a folder of its own: the program's folder, as it always was
    User,      // the program the package installed: ~/exporta, each user's own
    Variable,  // EXPORTA_PASTA
  };
  std::string path;
  Origin origin = Origin::Program;
};

// The environment variable that names the work folder instead of the rule.
inline constexpr const char* kWorkFolderVariable = "EXPORTA_PASTA";
// What the package installs beside its programs, from the program's folder: a program with it
// lives in a system folder (/usr/bin) that is no place for a shop's files.
inline constexpr const char* kInstalledMarker = "../share/exporta/instalado-no-sistema";

// The rule: EXPORTA_PASTA when set (a relative path made absolute); "exporta" in the user's
// home when the package's marker stands beside the program's folder (home empty or null: the
// home of the user's account); the program's folder otherwise. Throws when the home is needed
// and cannot be known.
WorkFolder workFolderFor(const std::string& programFolder, const char* variable, const char* home);
// This program's, from its folder and its environment.
WorkFolder workFolder();

// Why that folder: "a pasta do programa", "a pasta do usuário: o programa está instalado no
// sistema", "indicada por EXPORTA_PASTA".
std::string originText(WorkFolder::Origin origin);
// "/home/ana/exporta (a pasta do usuário: o programa está instalado no sistema)".
std::string describe(const WorkFolder& folder);

// The user's folder is made on first use, with "excel" inside for the shop's files. Nothing
// is made for the other origins: they name folders that are there already. Throws with the
// system's reason when the folder cannot be made.
void prepareWorkFolder(const WorkFolder& folder);

// The legacy files live in the folder "excel" of the work folder.
std::string defaultExcelFolder();
// The target database that the window connects to at start, in the work folder.
std::string defaultDatabasePath();
// Where each command writes its report unless told otherwise: "relatorios" in the work folder.
std::string defaultReportFolder();
// Folder + file name with one separator between them.
std::string joinPath(const std::string& folder, const std::string& name);

}  // namespace exporta
