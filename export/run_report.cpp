#include "export/run_report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/firebird/win1252.h"

namespace exporta {

namespace {

// Milliseconds: the benchmark times small exports from the summary line.
std::string seconds(double s) {
  std::ostringstream out;
  out.precision(3);
  out << std::fixed << s;
  return out.str();
}

// A cell of a Markdown table: its bars and line breaks would break the row.
std::string cell(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|')
      out += "\\|";
    else if (c == '\n' || c == '\r')
      out += ' ';
    else
      out += c;
  }
  return out;
}

}  // namespace

std::string summaryLine(const RunSummary& s) {
  return s.name + ": " + std::to_string(s.rowsRead) + " lidas, " + std::to_string(s.rowsWritten) +
         " gravadas, " + std::to_string(s.rowsSkipped) + " ignoradas, " +
         std::to_string(s.rowsDuplicate) + " duplicadas, " + seconds(s.seconds) + " s, " +
         std::to_string(s.rowsUnresolved) + " com nome não encontrado";
}

std::string secondPassLine(const RunSummary& s) {
  if (!s.secondPass) return {};
  const RunSummary::SecondPass& p = *s.secondPass;
  if (!p.loaded) return p.file + ": não lido; nenhuma nota recebeu os dados da NF-e";
  std::string text = p.file + ": " + std::to_string(p.completed) + " de " +
                     std::to_string(p.documents) + " notas completadas com os dados da NF-e, " +
                     std::to_string(p.unmatched) + " registros sem nota";
  if (!p.finished)
    text += "; interrompida após " + std::to_string(p.recordsSeen) + " de " +
            std::to_string(p.records) + " registros";
  return text;
}

std::vector<ProblemGroup> groupProblems(const std::vector<RunSummary::Problem>& problems) {
  std::vector<ProblemGroup> groups;
  for (const auto& p : problems) {
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const ProblemGroup& g) { return g.message == p.message; });
    if (it == groups.end()) it = groups.insert(groups.end(), ProblemGroup{p.message, 0, {}});
    ++it->count;
    if (it->places.size() < kPlacesShown) it->places.push_back(p.place);
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const ProblemGroup& a, const ProblemGroup& b) { return a.count > b.count; });
  return groups;
}

void writeReport(const std::string& path, const CommandRecord& r) {
  std::ostringstream out;
  out << "# " << (r.check ? "Verificação" : "Exportação") << "\n\n";
  out << "- Banco de dados: `" << r.database << "`\n";
  out << "- Pasta dos arquivos: `" << r.excel << "`\n";
  if (r.check) out << "- Nada foi gravado: a transação foi desfeita no fim.\n";
  out << "\n## Resumo\n\n";
  out << "| exportação | lidas | gravadas | ignoradas | duplicadas | com nome não encontrado | "
         "problemas | avisos | segundos |\n";
  out << "|---|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const RunSummary& s : r.summaries)
    out << "| " << s.name << " | " << s.rowsRead << " | " << s.rowsWritten << " | " << s.rowsSkipped
        << " | " << s.rowsDuplicate << " | " << s.rowsUnresolved << " | " << s.problems.size()
        << " | " << s.loadWarnings.size() + s.runWarnings.size() << " | " << seconds(s.seconds)
        << " |\n";

  for (const RunSummary& s : r.summaries) {
    if (s.loadWarnings.empty() && s.runWarnings.empty() && s.unresolved.empty() &&
        s.problems.empty() && !s.secondPass)
      continue;
    out << "\n## " << s.name << "\n";
    if (s.secondPass) out << "\n" << cell(secondPassLine(s)) << "\n";
    if (!s.loadWarnings.empty() || !s.runWarnings.empty()) {
      out << "\n### Avisos\n\n";
      for (const auto& w : s.loadWarnings) out << "- " << cell(w) << "\n";
      for (const auto& w : s.runWarnings) out << "- " << cell(w) << "\n";
    }
    if (!s.unresolved.empty()) {
      out << "\n### Nomes não encontrados\n\n| busca | valor | vezes |\n|---|---|---:|\n";
      for (const auto& u : s.unresolved)
        out << "| " << u.lookup << " | " << cell(u.value) << " | " << u.count << " |\n";
    }
    if (!s.problems.empty()) {
      out << "\n### Problemas\n\n| mensagem | vezes | onde (primeiros) |\n|---|---:|---|\n";
      for (const ProblemGroup& g : groupProblems(s.problems)) {
        out << "| " << cell(g.message) << " | " << g.count << " | ";
        for (std::size_t k = 0; k < g.places.size(); ++k)
          out << (k ? "<br>" : "") << cell(placeText(g.places[k]));
        out << " |\n";
      }
    }
  }
  if (!r.error.empty()) {
    out << "\n## Erro\n\n" << cell(r.error) << "\n";
    if (r.errorPlace && !placeText(*r.errorPlace).empty())
      out << "\nOnde: " << cell(placeText(*r.errorPlace)) << "\n";
    if (!r.errorWarnings.empty()) {
      out << "\n### Avisos\n\n";
      for (const auto& w : r.errorWarnings) out << "- " << cell(w) << "\n";
    }
  }

  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  // Whatever a message carried in, the report reads as UTF-8 text.
  file << fb::repairedUtf8(out.str());
  file.close();
  if (!file) throw std::runtime_error("Não foi possível gravar o relatório '" + path + "'.");
}

}  // namespace exporta
