#include "cli/check_command.h"

#include <ostream>

#include "export/run_report.h"

namespace exporta::cli {

void printCheckDetails(std::ostream& out, const RunSummary& s) {
  for (const auto& u : s.unresolved)
    out << "  nome não encontrado (" << u.lookup << "): '" << u.value << "' " << u.count << "x\n";
  for (const ProblemGroup& g : groupProblems(s.problems)) {
    out << "  problema (" << g.count << "x): " << g.message << "\n";
    for (const ErrorPlace& p : g.places)
      if (const std::string place = placeText(p); !place.empty()) out << "    em " << place << "\n";
    if (static_cast<std::size_t>(g.count) > g.places.size())
      out << "    e mais " << g.count - static_cast<int>(g.places.size()) << "\n";
  }
  out.flush();
}

}  // namespace exporta::cli
