#pragma once

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/output.h"
#include "export/run/ui.h"
#include "platform/regional/regional_settings.h"

namespace exporta::cli {

// Load warnings do not stop anything; the window shows no box for them.
void printWarnings(const std::vector<std::string>& warnings);

// The exports (or their check) as the options ask: the checks before anything is emptied, a
// summary line per export, the table of outcomes at the end of several and the report. The
// exit status comes back.
int runExports(const Options& options, const RegionalSettings& regional, Ui& ui,
               StandardOutput& out);

// "exporta-cli --database /x/DADOS.FDB --a-partir-de produto tudo": the command that goes on
// with `next` and what comes after it, with the options the user gave but --relatorio: it writes
// a new report, never over this command's.
std::string resumeCommand(const Options& options, const std::string& next);

}  // namespace exporta::cli
