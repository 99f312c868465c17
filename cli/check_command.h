#pragma once

#include <iosfwd>

#include "export/run_frame.h"

namespace exporta::cli {

// After a check run's summary line: the names not found with their counts and the problems
// grouped by message, with the first few places of each.
void printCheckDetails(std::ostream& out, const RunSummary& summary);

}  // namespace exporta::cli
