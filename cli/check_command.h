#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "export/run/run_frame.h"

namespace exporta::cli {

// After an export's summary line: the tables of later exports it emptied ahead, the first
// texts cut to their column, and the control totals that differ. A check run adds its
// problems grouped by message with the first few places of each, then how each table compares
// with the database, then the names not found.
void printRunDetails(std::ostream& out, const RunSummary& summary, bool check);

// The last line of a check: "2 problemas em 2 exportações; nada foi gravado." On a database not
// converted yet only the files are judged, and the line says the comparison is to come.
struct CheckVerdict {
  bool clean = true;  // no problem and no table that differs
  std::string text;
};
CheckVerdict checkVerdict(const std::vector<RunSummary>& summaries, bool notConverted);

}  // namespace exporta::cli
