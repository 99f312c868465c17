// Paragraphs of the help that the window (exporta --help) and exporta-cli share, and with them
// their manual pages.
#pragma once

#include <string>

#include "platform/paths/program_paths.h"

namespace exporta {

// Which folder is the work folder, why, what it holds, and the rule for any installation.
std::string workFolderHelp(const WorkFolder& folder);

// The lines of the "Ambiente:" list of a command that converts: the work folder, the server's
// login, the regional settings, the grid's memory budget.
std::string environmentHelp();

// The line of the memory budget in an "Ambiente:" list.
std::string memoryBudgetHelp();

}  // namespace exporta
