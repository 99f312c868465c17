#pragma once

#include <string>

namespace exporta {

// The folder of the running program's file.
std::string programFolder();
// The legacy files live in the folder "excel" beside the program.
std::string defaultExcelFolder();
// The target database that the window connects to at start, beside the program.
std::string defaultDatabasePath();
// Where each command writes its report unless told otherwise: "relatorios" beside the program.
std::string defaultReportFolder();
// Folder + file name with one separator between them.
std::string joinPath(const std::string& folder, const std::string& name);

}  // namespace exporta
