#include "export/run/run_report.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "export/mapping/text_helpers.h"
#include "export/run/error_text.h"
#include "platform/firebird/database_path.h"
#include "platform/firebird/win1252.h"
#include "platform/paths/program_paths.h"
#include "platform/system_errors/system_error_text.h"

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

[[noreturn]] void cannotWrite(const std::string& path, int error) {
  throw std::runtime_error("Não foi possível gravar o relatório '" + path +
                           "': " + systemErrorText(error) + ".");
}

[[noreturn]] void cannotPlace(const std::string& path, const std::string& why) {
  throw std::runtime_error("Não foi possível gravar o relatório '" + path + "': " + why + ".");
}

// The stamp's line that names the command and where it ran; empty for a command of the window.
std::string commandStampLine(const CommandRecord& r) {
  if (r.command.empty()) return {};
  return "- Comando: `" + cell(r.command) + "`, na pasta `" + cell(r.commandFolder) + "`";
}

// A report of this program begins as writeReport begins it. The command line its stamp records,
// empty when it records none; nothing when the text is no such report.
std::optional<std::string> recordedCommand(std::string_view text) {
  const auto next = [&text] {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return std::optional<std::string_view>();
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return std::optional<std::string_view>(line);
  };
  const auto title = next(), blank = next(), when = next(), program = next();
  if (!title || (*title != "# Exportação" && *title != "# Verificação")) return std::nullopt;
  if (!blank || !blank->empty() || !when || when->rfind("- Data e hora: ", 0) != 0)
    return std::nullopt;
  if (!program || program->rfind("- Programa: exporta ", 0) != 0) return std::nullopt;
  for (auto line = next(); line && line->rfind("- ", 0) == 0; line = next())
    if (line->rfind("- Comando: ", 0) == 0) return std::string(*line);
  return std::string();
}

// Enough for any stamp.
constexpr std::size_t kHeadRead = 64 * 1024;

// What keeps the report from replacing the file at path: empty when nothing is there or it is
// this command's own earlier report. A folder, or a place that cannot be looked at, is left to
// the write, which gives the system's reason.
std::string whyNotReplace(const std::string& path, const CommandRecord& r) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return {};
  const std::string notOurs = "o arquivo já existe e não é um relatório do exporta";
  if (!S_ISREG(info.st_mode)) return notOurs;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return "o arquivo já existe e não pôde ser lido (" + systemErrorText(errno) + ")";
  std::string head(kHeadRead, '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // an error reads as the end: what was read decides
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  head.resize(got);
  const std::optional<std::string> recorded = recordedCommand(head);
  if (!recorded) return notOurs;
  const std::string own = commandStampLine(r);
  if (own.empty() || *recorded != own)
    return "o arquivo já existe e é o relatório de outro comando";
  return {};
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat x, y;
  if (::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0)
    return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
  // One of them is not there yet: the same name, once links and dots are followed.
  std::error_code ea, eb;
  const auto ca = std::filesystem::weakly_canonical(a, ea);
  const auto cb = std::filesystem::weakly_canonical(b, eb);
  return !ea && !eb && ca == cb;
}

// A name the legacy folder's readers take for shop data: a table, its memo file or a sheet.
bool legacyName(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".dbf" || extension == ".dbt" || extension == ".fpt" || extension == ".xlsx";
}

// What keeps the report of this command from path, empty when nothing does.
std::string whyNotPlace(const std::string& path, const CommandRecord& record) {
  if (const auto database = fb::localDatabaseFile(record.database);
      database && !database->empty() && sameFile(path, *database))
    return "é a base de dados de destino";
  if (!record.excel.empty() && legacyName(path)) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty()) folder = ".";
    if (sameFile(folder, record.excel))
      return "é uma tabela, um arquivo de memos ou uma planilha da pasta dos arquivos legados";
  }
  return whyNotReplace(path, record);
}

// A new file beside the report, so that the report appears whole by a rename or not at all.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& path) : path_(path) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) cannotWrite(path, EISDIR);
    for (int attempt = 0; fd_ < 0; ++attempt) {
      name_ = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
      fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0 && (errno != EEXIST || attempt == 100)) cannotWrite(path, errno);
    }
  }
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!name_.empty()) ::unlink(name_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  void write(std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::write(fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) cannotWrite(path_, errno);
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // On disk and under the report's name; a full disk can show only at the sync or the close.
  // The file it replaces is this command's: the one made for it, or its own earlier report, or
  // none, and then none that came meanwhile.
  void placeReport(const CommandRecord& record, ReportFile file) {
    if (::fsync(fd_) != 0) cannotWrite(path_, errno);
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) cannotWrite(path_, errno);
    for (bool placed = false; !placed;) {
      if (file == ReportFile::Named)
        if (const std::string why = whyNotPlace(path_, record); !why.empty())
          cannotPlace(path_, why);
      struct stat info;
      if (file == ReportFile::Created || ::lstat(path_.c_str(), &info) == 0) {
        if (::rename(name_.c_str(), path_.c_str()) != 0) cannotWrite(path_, errno);
        placed = true;
      } else {
        placed = placeWithoutReplacing();
      }
    }
    name_.clear();
  }

 private:
  // False when a file took the name first.
  bool placeWithoutReplacing() {
    if (::renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0)
      return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) cannotWrite(path_, errno);
    // A file system without it: a link never replaces either.
    if (::link(name_.c_str(), path_.c_str()) != 0) {
      if (errno == EEXIST) return false;
      cannotWrite(path_, errno);
    }
    ::unlink(name_.c_str());
    return true;
  }

  const std::string& path_;
  std::string name_;
  int fd_ = -1;
};

std::string stateText(const ExportOutcome& o, bool check) {
  switch (o.state) {
    case ExportOutcome::State::Done:
      return check ? "verificada" : "feita";
    case ExportOutcome::State::Failed:
      return "falhou";
    case ExportOutcome::State::Interrupted:
      return "interrompida";
    case ExportOutcome::State::NotRun:
      break;
  }
  return "não rodou";
}

// The cells of one row of the outcome table: an export that did not run has no figures.
std::string writtenCell(const ExportOutcome& o) {
  if (o.state == ExportOutcome::State::NotRun) return o.emptiedAhead ? "esvaziada" : "-";
  if (o.tablesKept && o.state != ExportOutcome::State::Done) return "não esvaziou";
  return writtenFigure(o.rowsWritten, o.rowsInDoubt);
}

std::vector<std::string> outcomeCells(const ExportOutcome& o, bool check) {
  const bool ran = o.state != ExportOutcome::State::NotRun;
  std::vector<std::string> cells{o.name, stateText(o, check), writtenCell(o)};
  if (check) cells.push_back(ran ? std::to_string(o.problems) : "-");
  cells.push_back(ran ? seconds(o.seconds) : "-");
  return cells;
}

std::vector<std::string> outcomeHeader(bool check) {
  if (check) return {"exportação", "situação", "gravadas", "problemas", "segundos"};
  return {"exportação", "situação", "gravadas", "segundos"};
}

std::string padded(const std::string& text, std::size_t width, bool right) {
  const std::size_t length = characterCount(text);
  const std::string fill(width > length ? width - length : 0, ' ');
  return right ? fill + text : text + fill;
}

// After a failure the file or the database is mended first; after a stop the run goes on as it
// is.
std::string resumeLead(const CommandRecord& r) {
  const bool failed = std::any_of(r.outcomes.begin(), r.outcomes.end(), [](const ExportOutcome& o) {
    return o.state == ExportOutcome::State::Failed;
  });
  return failed ? "Depois de corrigir o problema, continue com: " : "Para continuar: ";
}

std::string localTime(std::time_t when, const char* format) {
  std::tm parts{};
  localtime_r(&when, &parts);
  char text[64];
  return std::string(text, std::strftime(text, sizeof text, format, &parts));
}

std::string machineName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "(desconhecida)";
  return name;
}

std::string userName() {
  if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name) return entry->pw_name;
  if (const char* user = std::getenv("USER"); user && *user) return user;
  return "uid " + std::to_string(geteuid());
}

}  // namespace

const char* programVersion() { return EXPORTA_VERSION; }

ReportStamp stampAt(std::time_t when, const RegionalSettings& regional) {
  return {localTime(when, "%d/%m/%Y %H:%M:%S"),
          programVersion(),
          machineName(),
          userName(),
          regional.describe(),
          regional.machineLocale};
}

void recordError(CommandRecord& record, const std::exception& error) {
  if (const auto* stop = dynamic_cast<const RunInterrupted*>(&error)) {
    record.error = stop->what();
    record.errorWarnings = stop->summary().loadWarnings;
    const auto& given = stop->summary().runWarnings;
    record.errorWarnings.insert(record.errorWarnings.end(), given.begin(), given.end());
    return;
  }
  record.error = errorBoxText(error.what());
  if (const auto* run = dynamic_cast<const RunError*>(&error)) {
    record.errorPlace = run->place();
    record.errorWarnings = run->loadWarnings();
    record.errorWarnings.insert(record.errorWarnings.end(), run->runWarnings().begin(),
                                run->runWarnings().end());
  }
}

std::string createReportFile(const std::string& folder, const std::string& command,
                             std::time_t when) {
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
    if (errno != EEXIST || n == 1000)
      throw std::runtime_error("Não foi possível criar o relatório '" + path +
                               "': " + std::strerror(errno) + ".");
  }
}

std::vector<std::string> outcomeLines(const CommandRecord& r) {
  std::vector<std::vector<std::string>> rows{outcomeHeader(r.check)};
  for (const ExportOutcome& o : r.outcomes) rows.push_back(outcomeCells(o, r.check));
  std::vector<std::size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows)
    for (std::size_t k = 0; k < row.size(); ++k)
      widths[k] = std::max(widths[k], characterCount(row[k]));
  std::vector<std::string> lines{"Resumo:"};
  for (const auto& row : rows) {
    std::string line;
    // Names and states to the left, figures to the right.
    for (std::size_t k = 0; k < row.size(); ++k) line += "  " + padded(row[k], widths[k], k >= 2);
    while (line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  lines.push_back("Tempo total: " + seconds(r.totalSeconds) + " s");
  if (!r.resumeCommand.empty()) lines.push_back(resumeLead(r) + r.resumeCommand);
  return lines;
}

void checkReportWritable(const std::string& path) { TemporaryFile probe(path); }

void checkReportPlace(const std::string& path, const CommandRecord& record) {
  if (const std::string why = whyNotPlace(path, record); !why.empty()) cannotPlace(path, why);
}

std::string totalsVerdict(const RunSummary& s) {
  if (!s.totalsNotRead.empty()) return "não conferido: " + s.totalsNotRead;
  for (const TableTotals& t : s.totals)
    if (!t.confirmed()) return "diferença na base";
  return "conferido";
}

bool accountedFor(const RunSummary& s) {
  return s.recordsInFile == s.rowsWritten + s.rowsSkipped + s.rowsDuplicate + s.rowsFailed +
                                s.rowsNotReached + s.rowsLost + s.rowsInDoubt;
}

std::string textsCutText(int count) { return counted(count, "texto cortado", "textos cortados"); }

std::string summaryLine(const RunSummary& s) {
  std::string line =
      s.name + ": " + std::to_string(s.rowsRead) + " lidas, " + writtenFigure(s) + " gravadas, " +
      std::to_string(s.rowsSkipped) + " ignoradas, " + std::to_string(s.rowsDuplicate) +
      " duplicadas, " + seconds(s.seconds) + " s, " + std::to_string(s.rowsUnresolved) +
      " com nome não encontrado, " + std::to_string(s.recordsInFile) + " registros no arquivo, " +
      std::to_string(s.recordsDeleted) + " excluídos, " + std::to_string(s.rowsFailed) +
      " com falha, " + std::to_string(s.rowsNotReached) + " não alcançados, ";
  if (s.rowsLost > 0) line += std::to_string(s.rowsLost) + " desfeitas sem commit, ";
  line += totalsVerdict(s);
  if (!accountedFor(s)) line += ", registros sem destino conhecido";
  const bool compared = std::any_of(s.totals.begin(), s.totals.end(),
                                    [](const TableTotals& t) { return t.before.has_value(); });
  if (compared)
    line += s.tablesDifferent == 0 ? ", igual à base"
                                   : ", " + counted(s.tablesDifferent, "tabela diferente da base",
                                                    "tabelas diferentes da base");
  if (s.textsCut > 0) line += ", " + textsCutText(s.textsCut);
  return line;
}

std::string unresolvedText(const Lookups::Unresolved& u) {
  return "nome não encontrado (" + u.lookup + "): '" + u.value + "' " + std::to_string(u.count) +
         "x" + (u.hint.empty() ? "" : ", " + u.hint);
}

std::string secondPassLine(const RunSummary& s) {
  if (!s.secondPass) return {};
  const RunSummary::SecondPass& p = *s.secondPass;
  if (!p.loaded) return p.file + ": não lido; nenhuma nota recebeu os dados da NF-e";
  std::string text = p.file + ": " + std::to_string(p.completed) + " de " +
                     counted(p.documents, "nota completada", "notas completadas") +
                     " com os dados da NF-e, " +
                     counted(p.unmatched, "registro sem nota", "registros sem nota");
  if (!p.finished)
    text += "; interrompida após " + std::to_string(p.recordsSeen) + " de " +
            counted(p.records, "registro", "registros");
  return text;
}

std::string resultText(const CommandRecord& r) {
  std::string text;
  const auto line = [&text](const std::string& l) { text += (text.empty() ? "" : "\n") + l; };
  const auto warnings = [&line](const std::vector<std::string>& list) {
    for (const std::string& w : list) line(warningLine(w));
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
      if (s.unresolved.size() > kNamesShown)
        names += " e mais " + std::to_string(s.unresolved.size() - kNamesShown);
      line(names);
    }
    if (s.secondPass) line(secondPassLine(s));
    if (!s.textCuts.empty()) line("Primeiro texto cortado: " + textCutText(s.textCuts.front()));
    warnings(s.loadWarnings);
    warnings(s.runWarnings);
  }
  if (!r.error.empty()) {
    line(r.error);
    if (r.errorPlace && !placeText(*r.errorPlace).empty())
      line("Onde: " + placeText(*r.errorPlace));
    warnings(r.errorWarnings);
  }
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

void writeReport(const std::string& path, const CommandRecord& r, ReportFile made) {
  std::ostringstream out;
  out << "# " << (r.check ? "Verificação" : "Exportação") << "\n\n";
  out << "- Data e hora: " << r.stamp.when << "\n";
  out << "- Programa: exporta " << r.stamp.version << "\n";
  if (const std::string line = commandStampLine(r); !line.empty()) out << line << "\n";
  out << "- Máquina: " << cell(r.stamp.machine) << "\n";
  out << "- Usuário: " << cell(r.stamp.user) << "\n";
  const WorkFolder folder = workFolder();
  out << "- Pasta de trabalho: `" << folder.path << "` (" << originText(folder.origin) << ")\n";
  out << "- Banco de dados: `" << r.database << "`\n";
  out << "- Pasta dos arquivos: `" << r.excel << "`\n";
  out << "- Configurações regionais: " << r.stamp.regional << "\n";
  if (!r.stamp.machineLocale.empty())
    out << "- Configuração regional da máquina: " << cell(r.stamp.machineLocale)
        << " (não muda números nem datas)\n";
  if (r.check) out << "- Nada foi gravado: a transação foi desfeita no fim.\n";
  if (r.notConverted)
    out << "- A base não tem linhas nas tabelas verificadas: " << kNotConvertedYet << ".\n";
  out << "\n## Resumo\n\n";
  out << "| exportação | lidas | gravadas | ignoradas | duplicadas | com nome não encontrado | "
         "problemas | avisos | segundos | no arquivo | excluídos | com falha | não alcançados | "
         "textos cortados | conferência |\n";
  out << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n";
  for (const RunSummary& s : r.summaries)
    out << "| " << s.name << " | " << s.rowsRead << " | " << writtenFigure(s) << " | "
        << s.rowsSkipped << " | " << s.rowsDuplicate << " | " << s.rowsUnresolved << " | "
        << s.problems.size() + static_cast<std::size_t>(s.tablesDifferent) << " | "
        << s.loadWarnings.size() + s.runWarnings.size() << " | " << seconds(s.seconds) << " | "
        << s.recordsInFile << " | " << s.recordsDeleted << " | " << s.rowsFailed << " | "
        << s.rowsNotReached << " | " << s.textsCut << " | " << cell(totalsVerdict(s)) << " |\n";

  for (const RunSummary& s : r.summaries) {
    out << "\n## " << s.name << "\n\n";
    out << "- Registros no arquivo: " << s.recordsInFile << " (mais " << s.recordsDeleted
        << " excluídos): " << s.rowsWritten << " gravados, " << s.rowsSkipped << " ignorados, "
        << s.rowsDuplicate << " duplicados, " << s.rowsFailed << " com falha, " << s.rowsNotReached
        << " não alcançados";
    if (s.rowsLost > 0) out << ", " << s.rowsLost << " desfeitos sem commit";
    if (s.rowsInDoubt > 0) out << ", " << s.rowsInDoubt << " talvez gravados";
    out << (accountedFor(s) ? "." : "; a soma não fecha: registros sem destino conhecido.") << "\n";
    if (const std::string unconfirmed = unconfirmedText(s); !unconfirmed.empty())
      out << "- Sem confirmação da base: " << cell(unconfirmed) << ".\n";
    out << "- Conferência com a base: " << cell(totalsVerdict(s)) << "\n";
    for (const EmptyingStep::Ahead& a : s.emptiedAhead)
      out << "- Esvaziada antes da sua exportação: " << cell(aheadText(a)) << "\n";
    if (s.secondPass) out << "- " << cell(secondPassLine(s)) << "\n";
    if (!s.problems.empty()) {
      out << "\n### Problemas\n\n| mensagem | vezes | onde (primeiros) |\n|---|---:|---|\n";
      for (const ProblemGroup& g : groupProblems(s.problems)) {
        out << "| " << cell(g.message) << " | " << g.count << " | ";
        for (std::size_t k = 0; k < g.places.size(); ++k)
          out << (k ? "<br>" : "") << cell(placeText(g.places[k]));
        out << " |\n";
      }
    }
    if (s.textsCut > 0) {
      out << "\n### Textos cortados\n\n"
          << textsCutText(s.textsCut) << " na largura da sua coluna"
          << (s.textCuts.size() < static_cast<std::size_t>(s.textsCut) ? "; os primeiros:" : ":")
          << "\n\n";
      for (const TextCut& c : s.textCuts) out << "- " << cell(textCutText(c)) << "\n";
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
        if (t.confirmed())
          out << "- " << t.table << ": " << t.written.rows << " linhas, conferido\n";
        for (const std::string& line : comparisonLines(t)) out << "- " << cell(line) << "\n";
        for (const std::string& line : legacyLines(t)) out << "- " << cell(line) << "\n";
      }
    }
    if (!s.loadWarnings.empty() || !s.runWarnings.empty()) {
      out << "\n### Avisos\n\n";
      for (const auto& w : s.loadWarnings) out << "- " << cell(w) << "\n";
      for (const auto& w : s.runWarnings) out << "- " << cell(w) << "\n";
    }
  }
  if (!r.outcomes.empty()) {
    out << "\n## Exportações\n\n";
    const std::vector<std::string> header = outcomeHeader(r.check);
    for (const std::string& h : header) out << "| " << h << " ";
    out << "|\n|---|---|";
    for (std::size_t k = 2; k < header.size(); ++k) out << "---:|";
    out << "\n";
    for (const ExportOutcome& o : r.outcomes) {
      for (const std::string& c : outcomeCells(o, r.check)) out << "| " << c << " ";
      out << "|\n";
    }
    out << "\nTempo total: " << seconds(r.totalSeconds) << " s\n";
    if (!r.resumeCommand.empty()) out << "\n" << resumeLead(r) << "`" << r.resumeCommand << "`\n";
  }
  if (!r.error.empty()) {
    out << "\n## Erro\n\n" << cell(r.error) << "\n";
    if (!r.problemsBeforeRun.empty()) {
      out << "\n### Problemas encontrados antes de começar\n\n";
      for (const auto& p : r.problemsBeforeRun) out << "- " << cell(p) << "\n";
    }
    if (r.errorPlace && !placeText(*r.errorPlace).empty())
      out << "\nOnde: " << cell(placeText(*r.errorPlace)) << "\n";
    if (!r.errorWarnings.empty()) {
      out << "\n### Avisos\n\n";
      for (const auto& w : r.errorWarnings) out << "- " << cell(w) << "\n";
    }
  }

  TemporaryFile file(path);
  // Whatever a message carried in, the report reads as UTF-8 text.
  file.write(fb::repairedUtf8(out.str()));
  file.placeReport(r, made);
}

}  // namespace exporta
