/*
 * Turns run results into the Portuguese text shown to the user: the details under one export's
 * summary line, and the closing verdict of a check. Both functions keep no state and work only
 * from the summaries passed in. runExports prints the details as an export ends, then asks for the
 * verdict once, over all the summaries it collected.
 */
#include "cli/check_command.h"

#include <ostream>

#include "export/mapping/text_helpers.h"
#include "export/run/run_report.h"

namespace exporta::cli {

void printRunDetails(std::ostream& out, const RunSummary& s, bool check) {
  for (const EmptyingStep::Ahead& a : s.emptiedAhead)
    out << "  esvaziada antes da sua exportação: " << aheadText(a) << "\n";
  for (const TextCut& c : s.textCuts) out << "  texto cortado: " << textCutText(c) << "\n";
  // textsCut is the full count and textCuts holds just the first ones: 12 cuts with 5 held print
  // "e mais 7".
  if (static_cast<std::size_t>(s.textsCut) > s.textCuts.size())
    out << "    e mais " << s.textsCut - static_cast<int>(s.textCuts.size()) << "\n";
  // Outside a check, only control totals that differ are told, and the rest is left out.
  if (!check) {
    for (const TableTotals& t : s.totals)
      for (const TotalsDifference& d : totalsDifferences(t))
        out << "  diferença: " << d.text << "\n";
    out.flush();
    return;
  }
  for (const ProblemGroup& g : groupProblems(s.problems)) {
    out << "  problema (" << g.count << "x): " << g.message << "\n";
    // A problem without a legacy place gives empty text, and is skipped so that no bare "em"
    // appears.
    for (const ErrorPlace& p : g.places)
      if (const std::string place = placeText(p); !place.empty()) out << "    em " << place << "\n";
    if (static_cast<std::size_t>(g.count) > g.places.size())
      out << "    e mais " << g.count - static_cast<int>(g.places.size()) << "\n";
  }
  for (const TableTotals& t : s.totals)
    for (const std::string& line : comparisonLines(t)) out << "  " << line << "\n";
  for (const auto& u : s.unresolved) out << "  " << unresolvedText(u) << "\n";
  out.flush();
}

CheckVerdict checkVerdict(const std::vector<RunSummary>& summaries, bool notConverted) {
  int problems = 0, tables = 0, exports = 0;
  for (const RunSummary& s : summaries) {
    problems += static_cast<int>(s.problems.size());
    tables += s.tablesDifferent;
    // An export with both problems and differing tables counts once: 2 problems and 1 table in the
    // same export end as "em 1 exportação".
    if (!s.problems.empty() || s.tablesDifferent > 0) ++exports;
  }
  CheckVerdict verdict;
  verdict.clean = problems == 0 && tables == 0;
  const std::string base = notConverted ? std::string("; ") + kNotConvertedYet
                                        : std::string(", e a base confere com os arquivos");
  if (verdict.clean) {
    verdict.text = "Nenhum problema em " +
                   counted(static_cast<int>(summaries.size()), "exportação", "exportações") + base +
                   "; nada foi gravado.";
    return verdict;
  }
  std::string found;
  if (problems > 0) found = counted(problems, "problema", "problemas");
  if (tables > 0)
    found += (found.empty() ? "" : " e ") +
             counted(tables, "tabela diferente da base", "tabelas diferentes da base");
  // With problems found, base is added only when not converted, since its other wording says the
  // database matches.
  verdict.text = found + " em " + counted(exports, "exportação", "exportações") +
                 (notConverted ? base : std::string()) + "; nada foi gravado.";
  return verdict;
}

}  // namespace exporta::cli
