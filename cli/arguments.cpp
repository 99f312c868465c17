/*
 * Turns the command line into an Options value, or into an exit status when there is nothing to
 * run. parseArguments() registers the options and command words with CLI11; during the parse,
 * callbacks add exporters to the list in the order typed, and the rules that span several options
 * are checked afterwards. The export words, their descriptions and usage lines are built from
 * allExporters(), and the help texts are assembled before parsing, since asking for help ends the
 * parse with an exception. Help and version go to stdout; misuse is reported on stderr and gives
 * status 2.
 */
#include "cli/arguments.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>

#include "cli/output.h"
#include "export/exporters.h"
#include "export/mapping/text_helpers.h"
#include "export/run/help_texts.h"
#include "platform/paths/program_paths.h"
#include "source/dbf_code_page.h"
#include "source/load_limits.h"

namespace exporta::cli {

namespace {

// The window's button for each export: technicians know the exports by these captions.
constexpr std::pair<std::string_view, std::string_view> kButtonCaptions[] = {
    {"grupo", "Exportar Grupos"},
    {"fornecedor", "Exportar Fornecedor"},
    {"produto", "Exportar Produtos"},
    {"cliente", "Exportar Cliente"},
    {"transportadora", "Exportar Transportadora"},
    {"cf", "Exportar CF"},
    {"it_fiscal", "Exportar Itens CF"},
    {"entrada", "Exportar NF Compra"},
    {"it_compra", "Exportar Itens Compra"},
    {"nf_venda", "Exportar NF Venda"},
    {"it_nota", "Exportar Itens Venda"},
    {"pagar", "Exportar Contas a Pagar"},
};

std::string_view buttonCaption(const Exporter& exporter) {
  for (const auto& [name, caption] : kButtonCaptions)
    if (name == exporter.name) return caption;
  // An export missing from the table is shown by its own name. That view points into the exporter,
  // which must outlive it.
  return exporter.name;
}

// What the second file of an export is for, in its help.
constexpr std::pair<std::string_view, std::string_view> kSecondFiles[] = {
    {"nf_venda", " e nfe.DBF (os dados da NF-e das notas)"},
};

std::string exportDescription(const Exporter& exporter) {
  std::string tables;
  for (const std::string& t : exporter.tablesEmptied)
    tables += (tables.empty() ? "" : ", ") + upperAscii(t);
  std::string files = exporter.legacyFile;
  for (const auto& [name, second] : kSecondFiles)
    if (name == exporter.name) files += second;
  return std::string(buttonCaption(exporter)) + " — lê " + files + " da pasta excel e grava " +
         tables + " (esvaziadas antes)";
}

// The help's usage line of a command word, written out: the options come before the words,
// which CLI11's own line for a subcommand does not show.
class HelpFormatter : public CLI::Formatter {
 public:
  // Keyed by the App's address, because one formatter serves app and its subcommands; an App
  // without an entry gets CLI11's own usage line.
  void setUsage(const CLI::App* app, std::string line) { usage_[app] = std::move(line); }
  std::string make_usage(const CLI::App* app, std::string name) const override {
    const auto it = usage_.find(app);
    if (it == usage_.end()) return CLI::Formatter::make_usage(app, std::move(name));
    return get_label("Usage") + ": " + it->second + "\n";
  }
  // The option and its value's name only: CLI11 would glue "Excludes: ..." to them, past the
  // column; the descriptions say what does not combine.
  std::string make_option_opts(const CLI::Option* option) const override {
    // A maximum of 0 means a flag, which has no value name to show.
    if (option->get_expected_max() == 0 || option->get_type_name().empty()) return {};
    return " " + get_label(option->get_type_name());
  }

 private:
  std::map<const CLI::App*, std::string> usage_;
};

std::string exportsFooter() {
  std::ostringstream out;
  const WorkFolder folder = workFolder();
  out << workFolderHelp(folder) << "\nPadrões, na pasta de trabalho:\n"
      << "  --database   DADOS.FDB: " << joinPath(folder.path, "DADOS.FDB") << "\n"
      << "  --excel      a pasta excel: " << joinPath(folder.path, "excel") << "\n"
      << "  --relatorio  um relatório por comando na pasta relatorios: "
      << joinPath(folder.path, "relatorios") << "\n"
      << "\nAmbiente:\n"
      << environmentHelp() << "\nSaída:\n"
      << "  0    tudo certo\n"
      << "  1    erro na execução; a mensagem é a última linha do erro padrão\n"
      << "  2    erro de uso\n"
      << "  128+sinal  interrompido (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP, 141 saída fechada);\n"
      << "       as linhas já gravadas ficam gravadas\n";
  return out.str();
}

std::string gridFooter() {
  std::ostringstream out;
  out << "Cada linha da grade vira uma linha, as células separadas por tabulação; dentro de uma\n"
         "célula, tabulação, quebra de linha, retorno, NUL e barra invertida saem como\n"
         "\\t, \\n, \\r, \\0 e \\\\.\n\n"
      << "Ambiente:\n"
      << memoryBudgetHelp() << "\nSaída:\n"
      << "  0    tudo certo\n"
      << "  1    erro; a mensagem é a última linha do erro padrão\n"
      << "  2    erro de uso\n";
  return out.str();
}

// "[--database CAMINHO] [--excel PASTA] ...": the options of the exports, as they are given.
std::string optionsUsage(const std::vector<const CLI::Option*>& options) {
  // A flag has no type name: --lote gives " [--lote N]", --sem-relatorio gives "
  // [--sem-relatorio]". Each piece begins with a space, so the result can follow the program's
  // name directly.
  std::string line;
  for (const CLI::Option* o : options)
    line +=
        " [" + o->get_name() + (o->get_type_name().empty() ? "" : " " + o->get_type_name()) + "]";
  return line;
}

// Edit distance, so that a mistyped word can point at the one meant.
std::size_t distance(std::string_view a, std::string_view b) {
  // One row of the Levenshtein table is enough: before step i, row[j] is the distance from the
  // first i-1 bytes of a to the first j of b. Bytes are counted, so an accented letter in UTF-8
  // may weigh more than one.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      // The cheapest of dropping a byte of a, adding one of b, or replacing one; equal bytes
      // replace at no cost. From "grpo" to "grupo" the result is 1.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Only A to Z change, whatever the locale; the bytes of accented letters stay as they are.
std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The closest candidate when it is close enough to be a slip; empty otherwise.
std::string closest(std::string_view word, const std::vector<std::string>& candidates) {
  const std::string lower = lowerAscii(word);
  std::string best;
  // One above the largest distance accepted: 2 for words of up to 8 bytes, then a third of the
  // length. A 12-byte word may differ by 4.
  std::size_t bestDistance = std::max<std::size_t>(2, lower.size() / 3) + 1;
  for (const std::string& c : candidates) {
    // Only the typed word was lowered, so the candidates have to be in lower case already.
    const std::size_t d = distance(lower, c);
    // Strictly less, so the first of two equally close candidates wins.
    if (d < bestDistance) {
      best = c;
      bestDistance = d;
    }
  }
  return best;
}

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string withSuggestion(std::string message, std::string_view word,
                           const std::vector<std::string>& candidates) {
  const std::string suggestion = closest(word, candidates);
  if (!suggestion.empty()) message += " (você quis dizer " + suggestion + "?)";
  return message;
}

// The first word nothing took: an option nobody knows, an export that does not exist, or an
// option after the command words.
[[noreturn]] void unexpected(const CLI::App& app, const std::string& word,
                             const std::vector<std::string>& commandWords) {
  if (word.rfind("-", 0) == 0) {
    std::vector<std::string> options;
    for (const CLI::Option* o : app.get_options())
      for (const std::string& name : o->get_lnames()) options.push_back("--" + name);
    // Any "=value" is cut off before the lookup: "--lote=5" is found as "--lote". A known option
    // is left over when it came after a command word that does not take it.
    const bool known =
        std::find(options.begin(), options.end(), word.substr(0, word.find('='))) != options.end();
    if (known) throw UsageError("a opção " + word + " vem antes das exportações e de grid");
    throw UsageError(withSuggestion("opção desconhecida: " + word, word, options));
  }
  throw UsageError(withSuggestion("exportação desconhecida: " + word, word, commandWords));
}

int positiveInteger(const std::string& option, const std::string& text) {
  int value = 0;
  // from_chars accepts neither spaces nor a plus sign and reports overflow. The end must be the
  // end of the text, so "5x" is refused as well as "", "0" and "-3".
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1)
    throw UsageError(option + " deve ser um número inteiro maior que zero: " + text);
  return value;
}

// The words of the options before the first command word, as they were typed, but `skipped`
// and its value. A flag has no value to repeat; "--lote=5" is one word.
std::vector<std::string> givenOptionWords(const CLI::App& app, int argc, const char* const* argv,
                                          const CLI::Option* skipped) {
  // With `--lote 5 --a-partir-de cf tudo` and --a-partir-de skipped, the result is --lote and 5.
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.rfind("-", 0) != 0) break;  // the first command word
    const std::size_t equals = word.find('=');
    const CLI::Option* option = app.get_option_no_throw(word.substr(0, equals));
    // The value is the next word only when there is no '=' and the option takes one; the bound on
    // i keeps argv[i + 1] inside the array.
    const bool valueApart =
        equals == std::string::npos && option && option->get_expected_max() > 0 && i + 1 < argc;
    if (option != skipped) {
      words.push_back(word);
      if (valueApart) words.push_back(argv[i + 1]);
    }
    // Done for the skipped option too; otherwise its value would look like the first command word
    // and end the loop.
    if (valueApart) ++i;
  }
  return words;
}

// The help or the version on stdout, checked as every other output is.
int printed(const CLI::App& app, const CLI::Error& e) {
  std::ostringstream text;
  // exit() does not end the process: it writes the text into the stream and returns the status.
  // Holding the text back lets a failed write to stdout turn the status into 1.
  const int status = app.exit(e, text, std::cerr);
  try {
    StandardOutput out;
    out.write(text.str());
    out.flush();
  } catch (const OutputError& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return status;
}

}  // namespace

std::variant<Options, int> parseArguments(int argc, const char* const* argv) {
  Options options;
  // argv[0] may be missing or empty; the default of Options then stays.
  if (argc > 0 && argv[0] && *argv[0]) options.program = argv[0];
  // Set before the options are bound to these fields, so an option that is not given leaves the
  // default in place.
  options.database = defaultDatabasePath();
  options.excel = defaultExcelFolder();
  // Taken as text, so that a bad number is reported by positiveInteger() in Portuguese.
  std::string rowsPerCommit;
  std::string codePage;
  int tudoCount = 0;

  CLI::App app(
      "Converte as tabelas dBase da loja para o banco Firebird do sistema novo, sem janela.\n\n"
      "  exporta-cli [OPÇÕES] EXPORTAÇÃO...          as exportações na ordem dada\n"
      "  exporta-cli [OPÇÕES] tudo                   as doze, na ordem em que dependem umas das\n"
      "                                              outras\n"
      "  exporta-cli [OPÇÕES] verificar EXPORTAÇÃO...|tudo\n"
      "                                              as mesmas, desfeitas no fim: só os problemas\n"
      "  exporta-cli grid [--codepage N] ARQUIVO     a grade de um .DBF ou .xlsx, em TSV\n\n"
      "As opções vêm antes das exportações. Nada é esvaziado antes de conferidos os arquivos,\n"
      "o banco e o relatório. Depois de cada exportação uma linha no padrão: lidas, gravadas,\n"
      "ignoradas, duplicadas, segundos, com nome não encontrado, registros no arquivo,\n"
      "excluídos, com falha, não alcançados, e a conferência com a base; depois de tudo ou de\n"
      "várias, um resumo com o tempo total e, numa falha, o comando que continua dali.\n",
      "exporta-cli");
  auto formatter = std::make_shared<HelpFormatter>();
  app.formatter(formatter);  // the subcommands share it
  formatter->label("Usage", "Uso");
  formatter->label("OPTIONS", "OPÇÕES");
  formatter->label("SUBCOMMAND", "COMANDO");
  formatter->label("SUBCOMMANDS", "COMANDOS");
  formatter->label("Positionals", "Argumentos");
  formatter->label("TEXT", "TEXTO");
  formatter->label("REQUIRED", "OBRIGATÓRIO");
  formatter->column_width(26);
  app.option_defaults()->group("Opções");
  app.set_help_flag("-h,--help", "Mostra esta ajuda e sai");
  app.set_version_flag("--version", "exporta-cli " EXPORTA_VERSION, "Mostra a versão e sai");
  // Words nothing takes are collected and reported in Portuguese, with a suggestion.
  app.allow_extras();
  app.footer(exportsFooter());

  CLI::Option* database =
      app.add_option("--database", options.database, "Banco Firebird de destino")
          ->type_name("CAMINHO");
  CLI::Option* excel =
      app.add_option("--excel", options.excel, "Pasta dos arquivos legados")->type_name("PASTA");
  CLI::Option* lote =
      app.add_option("--lote", rowsPerCommit,
                     "Grava de N em N linhas (padrão 1: cada linha gravada na hora)")
          ->type_name("N");

  const std::string codePageHelp =
      "Código de página de todo .DBF lido, no lugar do byte do cabeçalho e do arquivo .cpg: 437, "
      "850, 852, 860, 865, 866, 1250, 1251, 1252, utf-8, ou um nome como cp850, ibm850, "
      "windows-1252";
  CLI::Option* codePageOption =
      app.add_option("--codepage", codePage, codePageHelp)->type_name("N");
  CLI::Option* report =
      app.add_option("--relatorio", options.report,
                     "Escreve o relatório em Markdown do comando (exportações ou verificar) "
                     "neste arquivo; sem esta opção ele vai para a pasta relatorios da pasta de "
                     "trabalho. Não combina com --sem-relatorio")
          ->type_name("ARQUIVO");
  bool noReport = false;
  CLI::Option* noReportOption = app.add_flag("--sem-relatorio", noReport,
                                             "Não escreve relatório. Não combina com --relatorio")
                                    ->excludes(report);
  CLI::Option* startFrom =
      app.add_option("--a-partir-de", options.startFrom,
                     "Com tudo (ou verificar tudo): começa por esta exportação e segue na ordem; "
                     "para continuar depois de corrigir o arquivo de uma que falhou")
          ->type_name("EXPORTAÇÃO");
  // The options of the exports, in the order the help lists them.
  const std::vector<const CLI::Option*> runOptions{database,       excel,  lote,
                                                   codePageOption, report, noReportOption};

  // commandWords holds each word that can follow the options; exportNames has the exports alone,
  // since --a-partir-de takes no other word.
  std::vector<std::string> commandWords;
  std::vector<std::string> exportNames;
  for (const Exporter* exporter : allExporters()) {
    // Added after the formatter, the help flag and allow_extras() were set on app: a subcommand
    // copies those settings when it is created.
    CLI::App* sub = app.add_subcommand(exporter->name, exportDescription(*exporter));
    sub->group("Exportações (na ordem de tudo)");
    // Each time the word appears: the order given is the order run, repeats included.
    sub->parse_complete_callback([&options, exporter] { options.exports.push_back(exporter); });
    formatter->setUsage(
        sub, "exporta-cli" + optionsUsage(runOptions) + " " + exporter->name + " [EXPORTAÇÃO...]");
    commandWords.push_back(exporter->name);
    exportNames.push_back(exporter->name);
  }
  CLI::App* tudo = app.add_subcommand("tudo", "As doze exportações, na ordem acima");
  tudo->group("Exportações (na ordem de tudo)");
  tudo->parse_complete_callback([&options, &tudoCount] {
    ++tudoCount;
    // The whole list is appended, which lets a size comparison after the parse detect `tudo` mixed
    // with other exports or typed twice.
    options.exports.insert(options.exports.end(), allExporters().begin(), allExporters().end());
  });
  formatter->setUsage(
      tudo, "exporta-cli" + optionsUsage(runOptions) + " [--a-partir-de EXPORTAÇÃO] tudo");
  commandWords.push_back("tudo");
  CLI::App* verificar = app.add_subcommand(
      "verificar",
      "Roda as exportações seguintes (ou tudo) numa transação desfeita no fim: o banco fica como "
      "estava; lista cada problema com o seu lugar. Saída 0 sem problemas, 1 com problemas");
  verificar->group("Outros comandos");
  verificar->parse_complete_callback([&options] { options.check = true; });
  formatter->setUsage(verificar, "exporta-cli" + optionsUsage(runOptions) +
                                     " [--a-partir-de EXPORTAÇÃO] verificar EXPORTAÇÃO...|tudo");
  commandWords.push_back("verificar");

  CLI::App* grid =
      app.add_subcommand("grid", "Escreve a grade de um .DBF ou .xlsx em TSV no padrão de saída");
  grid->group("Outros comandos");
  grid->add_option("ARQUIVO", options.gridFile, "A tabela ou planilha")->group("Argumentos");
  // Bound to the same variable as the general --codepage, so the option works on either side of
  // `grid`.
  grid->add_option("--codepage", codePage, codePageHelp)->type_name("N")->group("Opções");
  // --a-partir-de and --relatorio are refused by hand after the parse instead.
  grid->excludes(database)->excludes(excel)->excludes(lote);
  grid->footer(gridFooter());
  formatter->setUsage(grid, "exporta-cli grid [--codepage N] ARQUIVO");
  commandWords.push_back("grid");

  // The help of a command word lists the options it takes, which come before it.
  std::string runOptionsHelp = "Opções, antes do comando:\n";
  for (const CLI::Option* o : runOptions) runOptionsHelp += formatter->make_option(o, false);
  // An empty filter returns all the registered subcommands; without an argument the call returns
  // those that were parsed, as used below.
  for (CLI::App* sub : app.get_subcommands({})) {
    sub->get_help_ptr()->group("Opções");
    if (sub == grid) continue;
    std::string help = runOptionsHelp;
    if (sub == tudo || sub == verificar) help += formatter->make_option(startFrom, false);
    sub->footer(help + "\n" + exportsFooter());
  }

  try {
    app.parse(argc, argv);
    // Checked before the general leftovers, which would report a second file as an unknown export.
    if (grid->parsed() && !grid->remaining().empty())
      throw UsageError("grid espera um só arquivo; sobrou " + grid->remaining().front());
    // true also collects the words left inside the subcommands, where anything untaken after a
    // command word ends up.
    const std::vector<std::string> left = app.remaining(true);
    if (!left.empty()) unexpected(app, left.front(), commandWords);
    // Comes before the grid branch, because both kinds of command use the code page.
    if (!codePage.empty()) {
      const char* page = codePageFromName(codePage);
      if (!page)
        throw UsageError("código de página desconhecido: " + codePage +
                         " (use 437, 850, 852, 860, 865, 866, 1250, 1251, 1252 ou utf-8)");
      options.codePage = page;
    }
    // Returns before the report, work folder and export checks, none of which apply to grid.
    if (grid->parsed()) {
      if (app.get_subcommands().size() > 1) throw UsageError("grid não se combina com exportações");
      for (const CLI::Option* o : {startFrom, report})
        if (o->count() > 0) throw UsageError("grid não aceita " + o->get_name());
      if (options.gridFile.empty()) throw UsageError("grid espera um arquivo");
      options.command = Command::Grid;
      return options;
    }
    // The default report applies when neither report option was given. The next line uses this
    // result: with --database, --excel and --sem-relatorio all given, the work folder is not
    // needed.
    options.defaultReport = !noReport && options.report.empty();
    options.usesWorkFolder = database->count() == 0 || excel->count() == 0 || options.defaultReport;
    if (!rowsPerCommit.empty()) options.rowsPerCommit = positiveInteger("--lote", rowsPerCommit);
    // Also reached by `verificar` with no export after it.
    if (options.exports.empty()) throw UsageError("nenhuma exportação indicada");
    options.all = tudoCount > 0;
    // With twelve exports, `tudo grupo` makes a list of 13 and `tudo tudo` one of 24; both are
    // refused here.
    if (options.all && options.exports.size() != allExporters().size())
      throw UsageError("tudo não se combina com outras exportações");
    if (startFrom->count() > 0) {
      if (!options.all) throw UsageError("--a-partir-de só vale com tudo (ou verificar tudo)");
      const Exporter* first = findExporter(options.startFrom);
      if (!first)
        throw UsageError(withSuggestion("exportação desconhecida: " + options.startFrom,
                                        options.startFrom, exportNames));
      // Drops what comes before the named export and keeps it as the first to run. std::find
      // compares pointers, so findExporter() has to return the same objects that allExporters()
      // lists.
      options.exports.erase(options.exports.begin(),
                            std::find(options.exports.begin(), options.exports.end(), first));
    }
    options.givenOptions = givenOptionWords(app, argc, argv, startFrom);
    return options;
  } catch (const CLI::CallForHelp& e) {
    // The help and version exceptions derive from CLI::ParseError, so their handlers have to stand
    // before the general one, as do those for ArgumentMismatch and ExcludesError.
    return printed(app, e);
  } catch (const CLI::CallForAllHelp& e) {
    return printed(app, e);
  } catch (const CLI::CallForVersion& e) {
    return printed(app, e);
  } catch (const CLI::ArgumentMismatch& e) {
    // CLI11's text starts with the option's name and a colon; the name alone is kept. Without a
    // colon find() gives npos and the whole text remains.
    const std::string what = e.what();
    std::cerr << what.substr(0, what.find(':')) << " espera um valor\n";
  } catch (const CLI::ExcludesError&) {
    // Two rules raise this exception: the excludes() between the report options and those of grid.
    // The values already stored tell which one it was.
    if (noReport && !options.report.empty())
      std::cerr << "--sem-relatorio não combina com --relatorio\n";
    else
      std::cerr << "grid não aceita --database, --excel nem --lote\n";
  } catch (const CLI::ParseError& e) {
    std::cerr << "argumentos inválidos: " << e.what() << "\n";
  } catch (const UsageError& e) {
    std::cerr << e.what() << "\n";
  }
  // Reached by the handlers that did not return.
  std::cerr << "Use exporta-cli --help para ver as exportações e as opções.\n";
  return 2;
}

}  // namespace exporta::cli
