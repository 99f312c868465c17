/*
 * Turns the record of one export command into the texts its user reads: one-line summaries, a
 * plain result text and a Markdown report on disk. createReportFile claims a file name,
 * recordError copies an exception's message, place and warnings into the record, and writeReport
 * renders the record into the file at the path it is given. The verdict on the control totals and
 * the balance of the record counts are each worked out in one function, which both the summary
 * line and the report call, so the two cannot disagree.
 */
#include "export/run_report.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "export/error_text.h"
#include "platform/paths/program_paths.h"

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
  // "a|b" becomes "a\|b", which Markdown shows as a plain bar, and a CR LF pair becomes two
  // spaces.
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

std::string localTime(std::time_t when, const char* format) {
  std::tm parts{};
  localtime_r(&when, &parts);
  // strftime returns the number of characters written, or 0 when the result does not fit, so a
  // format too long for the buffer gives an empty string and not an unterminated one.
  char text[64];
  return std::string(text, std::strftime(text, sizeof text, format, &parts));
}

std::string machineName() {
  // Zero-filled and passed one byte short, so the name stays terminated even when gethostname cuts
  // it and adds no terminator.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "(desconhecida)";
  return name;
}

std::string userName() {
  // The effective user decides, since file access runs under it; the environment is asked only
  // when the password database has no entry, and the bare number is the last resort.
  if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name) return entry->pw_name;
  if (const char* user = std::getenv("USER"); user && *user) return user;
  return "uid " + std::to_string(geteuid());
}

}  // namespace

const char* programVersion() { return EXPORTA_VERSION; }

ReportStamp stampAt(std::time_t when, const RegionalSettings& regional) {
  return {localTime(when, "%d/%m/%Y %H:%M:%S"), programVersion(), machineName(), userName(),
          regional.describe()};
}

// RunInterrupted has to be tested first: its message is stored as it stands, while any other error
// passes through errorBoxText. What an exception does not supply, such as the place of a plain
// std::exception, is left in the record as it was.
void recordError(CommandRecord& record, const std::exception& error) {
  if (const auto* stop = dynamic_cast<const RunInterrupted*>(&error)) {
    record.error = stop->what();
    record.errorWarnings = stop->summary().loadWarnings;
    return;
  }
  record.error = errorBoxText(error.what());
  if (const auto* run = dynamic_cast<const RunError*>(&error)) {
    record.errorPlace = run->place();
    record.errorWarnings = run->loadWarnings();
  }
}

// Returns the path of an empty file that now exists, so the name stays taken until writeReport
// fills it. Two "grupo" commands in the same second get names ending in "_grupo.md" and
// "_grupo_2.md".
std::string createReportFile(const std::string& folder, const std::string& command,
                             std::time_t when) {
  // The error_code overload reports a failure without throwing, which lets the message name the
  // folder; a folder that already exists is no error.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec)
    throw std::runtime_error("Não foi possível criar a pasta de relatórios '" + folder +
                             "': " + ec.message() + ".");
  const std::string stem = joinPath(folder, localTime(when, "%Y-%m-%d_%H-%M-%S_") + command);
  for (int n = 1;; ++n) {
    const std::string path = stem + (n == 1 ? "" : "_" + std::to_string(n)) + ".md";
    // Exclusive creation: a name taken by another command, even one racing this one, is passed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a taken name leads to another try, and after 1000 names the loop gives up; a missing
    // permission or a full disk would fail the same way under the next name.
    if (errno != EEXIST || n == 1000)
      throw std::runtime_error("Não foi possível criar o relatório '" + path +
                               "': " + std::strerror(errno) + ".");
  }
}

// Totals that could not be read outrank a difference, because without them nothing was compared.
// An empty list of tables passes the loop and counts as "conferido".
std::string totalsVerdict(const RunSummary& s) {
  if (!s.totalsNotRead.empty()) return "não conferido: " + s.totalsNotRead;
  for (const TableTotals& t : s.totals)
    if (!t.confirmed()) return "diferença na base";
  return "conferido";
}

// The sum must match exactly: 6 records with 5 written and 1 skipped balance, while 5 written
// alone leave one without a fate. Deleted records are outside both sides, as the report's "mais
// ... excluídos" shows.
bool accountedFor(const RunSummary& s) {
  return s.recordsInFile ==
         s.rowsWritten + s.rowsSkipped + s.rowsDuplicate + s.rowsFailed + s.rowsNotReached;
}

std::string summaryLine(const RunSummary& s) {
  std::string line = s.name + ": " + std::to_string(s.rowsRead) + " lidas, " +
                     std::to_string(s.rowsWritten) + " gravadas, " + std::to_string(s.rowsSkipped) +
                     " ignoradas, " + std::to_string(s.rowsDuplicate) + " duplicadas, " +
                     seconds(s.seconds) + " s, " + std::to_string(s.rowsUnresolved) +
                     " com nome não encontrado, " + std::to_string(s.recordsInFile) +
                     " registros no arquivo, " + std::to_string(s.recordsDeleted) + " excluídos, " +
                     std::to_string(s.rowsFailed) + " com falha, " +
                     std::to_string(s.rowsNotReached) + " não alcançados, " + totalsVerdict(s);
  if (!accountedFor(s)) line += ", registros sem destino conhecido";
  // A table without a "before" state was not compared with the database, so when no table has one
  // the line says nothing about it, instead of claiming equality from a tablesDifferent of 0.
  const bool compared = std::any_of(s.totals.begin(), s.totals.end(),
                                    [](const TableTotals& t) { return t.before.has_value(); });
  if (compared)
    line += s.tablesDifferent == 0 ? ", igual à base"
                                   : ", " + std::to_string(s.tablesDifferent) +
                                         (s.tablesDifferent == 1 ? " tabela diferente da base"
                                                                 : " tabelas diferentes da base");
  return line;
}

std::string unresolvedText(const Lookups::Unresolved& u) {
  return "nome não encontrado (" + u.lookup + "): '" + u.value + "' " + std::to_string(u.count) +
         "x" + (u.hint.empty() ? "" : ", " + u.hint);
}

std::string resultText(const CommandRecord& r) {
  std::string text;
  // The break goes before every line but the first, so the text has no trailing line break and is
  // empty when there are neither summaries nor an error.
  const auto line = [&text](const std::string& l) { text += (text.empty() ? "" : "\n") + l; };
  const auto warnings = [&line](const std::vector<std::string>& list) {
    for (const std::string& w : list) line("Aviso: " + w);
  };
  for (const RunSummary& s : r.summaries) {
    line(summaryLine(s));
    if (!s.unresolved.empty()) {
      std::string names = "Nomes não encontrados:";
      for (std::size_t k = 0; k < s.unresolved.size() && k < kNamesShown; ++k) {
        const Lookups::Unresolved& u = s.unresolved[k];
        names += (k ? ", " : " ") + u.lookup + " '" + u.value + "' (" + std::to_string(u.count) +
                 (u.count == 1 ? " vez)" : " vezes)");
      }
      // The list stops at kNamesShown entries and the rest becomes a number: with three more than
      // that, the line ends in " e mais 3".
      if (s.unresolved.size() > kNamesShown)
        names += " e mais " + std::to_string(s.unresolved.size() - kNamesShown);
      line(names);
    }
    warnings(s.loadWarnings);
  }
  if (!r.error.empty()) {
    line(r.error);
    if (r.errorPlace) line("Onde: " + placeText(*r.errorPlace));
    warnings(r.errorWarnings);
  }
  return text;
}

// Seven problems with one message give a count of 7 but only the first 5 places, in the order they
// occurred. Messages are compared whole, so texts that differ in a single value form separate
// groups.
std::vector<ProblemGroup> groupProblems(const std::vector<RunSummary::Problem>& problems) {
  std::vector<ProblemGroup> groups;
  for (const auto& p : problems) {
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const ProblemGroup& g) { return g.message == p.message; });
    // insert may move the vector's storage, so the iterator it returns replaces the old one before
    // the count and places are touched.
    if (it == groups.end()) it = groups.insert(groups.end(), ProblemGroup{p.message, 0, {}});
    ++it->count;
    if (it->places.size() < kPlacesShown) it->places.push_back(p.place);
  }
  // The stable sort keeps messages with equal counts in the order they first appeared.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const ProblemGroup& a, const ProblemGroup& b) { return a.count > b.count; });
  return groups;
}

// The whole text is built in memory before the file is opened, so an error while rendering leaves
// the file on disk as it was.
void writeReport(const std::string& path, const CommandRecord& r) {
  std::ostringstream out;
  out << "# " << (r.check ? "Verificação" : "Exportação") << "\n\n";
  out << "- Data e hora: " << r.stamp.when << "\n";
  out << "- Programa: exporta " << r.stamp.version << "\n";
  out << "- Máquina: " << cell(r.stamp.machine) << "\n";
  out << "- Usuário: " << cell(r.stamp.user) << "\n";
  out << "- Banco de dados: `" << r.database << "`\n";
  out << "- Pasta dos arquivos: `" << r.excel << "`\n";
  out << "- Configurações regionais: " << r.stamp.regional << "\n";
  if (r.check) out << "- Nada foi gravado: a transação foi desfeita no fim.\n";
  out << "\n## Resumo\n\n";
  // The heading, the alignment row and the loop below must keep the same 14 columns in the same
  // order; a cell added to one of them alone shifts the values under the wrong titles.
  out << "| exportação | lidas | gravadas | ignoradas | duplicadas | com nome não encontrado | "
         "problemas | avisos | segundos | no arquivo | excluídos | com falha | não alcançados | "
         "conferência |\n";
  out << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n";
  for (const RunSummary& s : r.summaries)
    out << "| " << s.name << " | " << s.rowsRead << " | " << s.rowsWritten << " | " << s.rowsSkipped
        << " | " << s.rowsDuplicate << " | " << s.rowsUnresolved << " | " << s.problems.size()
        << " | " << s.loadWarnings.size() << " | " << seconds(s.seconds) << " | " << s.recordsInFile
        << " | " << s.recordsDeleted << " | " << s.rowsFailed << " | " << s.rowsNotReached << " | "
        << cell(totalsVerdict(s)) << " |\n";

  for (const RunSummary& s : r.summaries) {
    out << "\n## " << s.name << "\n\n";
    out << "- Registros no arquivo: " << s.recordsInFile << " (mais " << s.recordsDeleted
        << " excluídos): " << s.rowsWritten << " gravados, " << s.rowsSkipped << " ignorados, "
        << s.rowsDuplicate << " duplicados, " << s.rowsFailed << " com falha, " << s.rowsNotReached
        << " não alcançados"
        << (accountedFor(s) ? "." : "; a soma não fecha: registros sem destino conhecido.") << "\n";
    out << "- Conferência com a base: " << cell(totalsVerdict(s)) << "\n";
    if (!s.problems.empty()) {
      out << "\n### Problemas\n\n| mensagem | vezes | onde (primeiros) |\n|---|---:|---|\n";
      for (const ProblemGroup& g : groupProblems(s.problems)) {
        out << "| " << cell(g.message) << " | " << g.count << " | ";
        // The break tag is added outside cell, which would turn a real line break into a space and
        // run the places together.
        for (std::size_t k = 0; k < g.places.size(); ++k)
          out << (k ? "<br>" : "") << cell(placeText(g.places[k]));
        out << " |\n";
      }
    }
    if (!s.unresolved.empty()) {
      out << "\n### Nomes não encontrados\n\n| busca | valor no arquivo | vezes | parecido na base "
             "|\n|---|---|---:|---|\n";
      for (const auto& u : s.unresolved)
        out << "| " << u.lookup << " | " << cell(u.value) << " | " << u.count << " | "
            << cell(u.hint) << " |\n";
    }
    if (!s.totals.empty()) {
      out << "\n### Totais de controle\n\n";
      for (const TableTotals& t : s.totals) {
        for (const TotalsDifference& d : totalsDifferences(t))
          out << "- **diferença**: " << cell(d.text) << "\n";
        // The confirming line appears only for a table whose totals hold, while differences,
        // comparison and legacy lines are printed for whatever their functions return.
        if (t.confirmed())
          out << "- " << t.table << ": " << t.written.rows << " linhas, conferido\n";
        for (const std::string& line : comparisonLines(t)) out << "- " << cell(line) << "\n";
        for (const std::string& line : legacyLines(t)) out << "- " << cell(line) << "\n";
      }
    }
    if (!s.loadWarnings.empty()) {
      out << "\n### Avisos\n\n";
      for (const auto& w : s.loadWarnings) out << "- " << cell(w) << "\n";
    }
  }
  if (!r.error.empty()) {
    out << "\n## Erro\n\n" << cell(r.error) << "\n";
    if (r.errorPlace) out << "\nOnde: " << cell(placeText(*r.errorPlace)) << "\n";
    if (!r.errorWarnings.empty()) {
      out << "\n### Avisos\n\n";
      for (const auto& w : r.errorWarnings) out << "- " << cell(w) << "\n";
    }
  }

  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << out.str();
  // Closing flushes the buffer, so a full disk may show only now. The stream keeps an earlier
  // failure to open or write as well, and the one test after the close covers all three.
  file.close();
  if (!file) throw std::runtime_error("Não foi possível gravar o relatório '" + path + "'.");
}

}  // namespace exporta
