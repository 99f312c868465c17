#include "cli/arguments.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <iostream>
#include <sstream>
#include <string_view>

#include "export/text_helpers.h"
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
  return exporter.name;
}

std::string exportDescription(const Exporter& exporter) {
  std::string tables;
  for (const std::string& t : exporter.tablesEmptied)
    tables += (tables.empty() ? "" : ", ") + upperAscii(t);
  return std::string(buttonCaption(exporter)) + " — lê " + exporter.legacyFile +
         " da pasta excel e grava " + tables + " (esvaziadas antes)";
}

std::string commonFooter() {
  std::ostringstream out;
  out << "Padrões:\n"
      << "  --database  DADOS.FDB ao lado do programa: " << defaultDatabasePath() << "\n"
      << "  --excel     a pasta excel ao lado do programa: " << defaultExcelFolder() << "\n"
      << "\nAmbiente:\n"
      << "  ISC_USER                usuário de um servidor Firebird (padrão SYSDBA)\n"
      << "  ISC_PASSWORD            senha de um servidor Firebird; nunca na linha de comando\n"
      << "  LANG, LC_ALL            configurações regionais: separador decimal e data curta\n"
      << "  " << kMemoryBudgetVariable
      << "  limite de memória da grade (bytes, ou com K, M ou G: 2G);\n"
      << "                          padrão: um quarto da memória da máquina\n"
      << "\nSaída:\n"
      << "  0    tudo certo\n"
      << "  1    erro na execução; a mensagem é a última linha do erro padrão\n"
      << "  2    erro de uso\n"
      << "  128+sinal  interrompido (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP); as linhas já\n"
      << "       gravadas ficam gravadas\n";
  return out.str();
}

// Edit distance, so that a mistyped word can point at the one meant.
std::size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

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
  std::size_t bestDistance = std::max<std::size_t>(2, lower.size() / 3) + 1;
  for (const std::string& c : candidates) {
    const std::size_t d = distance(lower, c);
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
    const bool known =
        std::find(options.begin(), options.end(), word.substr(0, word.find('='))) != options.end();
    if (known) throw UsageError("a opção " + word + " vem antes das exportações e de grid");
    throw UsageError(withSuggestion("opção desconhecida: " + word, word, options));
  }
  throw UsageError(withSuggestion("exportação desconhecida: " + word, word, commandWords));
}

int positiveInteger(const std::string& option, const std::string& text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1)
    throw UsageError(option + " deve ser um número inteiro maior que zero: " + text);
  return value;
}

}  // namespace

std::variant<Options, int> parseArguments(int argc, const char* const* argv) {
  Options options;
  options.database = defaultDatabasePath();
  options.excel = defaultExcelFolder();
  std::string rowsPerCommit;
  std::string codePage;

  CLI::App app(
      "Converte as tabelas dBase da loja para o banco Firebird do sistema novo, sem janela.\n\n"
      "  exporta-cli [OPÇÕES] EXPORTACAO...   as exportações na ordem dada\n"
      "  exporta-cli [OPÇÕES] tudo            as doze, na ordem em que dependem umas das outras\n"
      "  exporta-cli grid ARQUIVO             a grade de um .DBF ou .xlsx, em TSV\n\n"
      "As opções vêm antes das exportações. Depois de cada exportação uma linha no padrão:\n"
      "lidas, gravadas, ignoradas, duplicadas, segundos, com nome não encontrado, registros no\n"
      "arquivo, excluídos, com falha, não alcançados, e a conferência com a base.\n",
      "exporta-cli");
  app.get_formatter()->label("Usage", "Uso");
  app.get_formatter()->label("OPTIONS", "OPÇÕES");
  app.get_formatter()->label("SUBCOMMAND", "COMANDO");
  app.get_formatter()->label("SUBCOMMANDS", "COMANDOS");
  app.get_formatter()->label("Positionals", "Argumentos");
  app.get_formatter()->label("TEXT", "TEXTO");
  app.get_formatter()->label("REQUIRED", "OBRIGATÓRIO");
  app.get_formatter()->label("Excludes", "Não combina com");
  app.get_formatter()->column_width(26);
  app.option_defaults()->group("Opções");
  app.set_help_flag("-h,--help", "Mostra esta ajuda e sai");
  app.set_version_flag("--version", "exporta-cli " EXPORTA_VERSION, "Mostra a versão e sai");
  // Words nothing takes are collected and reported in Portuguese, with a suggestion.
  app.allow_extras();
  app.footer(commonFooter());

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
      "Código de página de todo .DBF lido, no lugar do byte do cabeçalho: 437, 850, 852, 860, "
      "865, 866, 1250, 1251, 1252, ou um nome como cp850, ibm850, windows-1252";
  app.add_option("--codepage", codePage, codePageHelp)->type_name("N");
  CLI::Option* report =
      app.add_option("--relatorio", options.report,
                     "Escreve o relatório em Markdown do comando (exportações ou verificar) "
                     "neste arquivo; sem esta opção ele vai para a pasta relatorios ao lado do "
                     "programa")
          ->type_name("ARQUIVO");
  bool noReport = false;
  app.add_flag("--sem-relatorio", noReport, "Não escreve relatório")->excludes(report);

  std::vector<std::string> commandWords;
  for (const Exporter* exporter : allExporters()) {
    CLI::App* sub = app.add_subcommand(exporter->name, exportDescription(*exporter));
    sub->group("Exportações (na ordem de tudo)");
    // Each time the word appears: the order given is the order run, repeats included.
    sub->parse_complete_callback([&options, exporter] { options.exports.push_back(exporter); });
    commandWords.push_back(exporter->name);
  }
  CLI::App* tudo = app.add_subcommand("tudo", "As doze exportações, na ordem acima");
  tudo->group("Exportações (na ordem de tudo)");
  tudo->parse_complete_callback([&options] {
    options.exports.insert(options.exports.end(), allExporters().begin(), allExporters().end());
  });
  commandWords.push_back("tudo");
  CLI::App* verificar = app.add_subcommand(
      "verificar",
      "Roda as exportações seguintes (ou tudo) numa transação desfeita no fim: o banco fica como "
      "estava; lista cada problema com o seu lugar. Saída 0 sem problemas, 1 com problemas");
  verificar->group("Outros comandos");
  verificar->parse_complete_callback([&options] { options.check = true; });
  commandWords.push_back("verificar");

  CLI::App* grid =
      app.add_subcommand("grid", "Escreve a grade de um .DBF ou .xlsx em TSV no padrão de saída");
  grid->group("Outros comandos");
  grid->add_option("ARQUIVO", options.gridFile, "A tabela ou planilha")->group("Argumentos");
  grid->add_option("--codepage", codePage, codePageHelp)->type_name("N")->group("Opções");
  grid->excludes(database)->excludes(excel)->excludes(lote);
  grid->footer(
      "Cada linha da grade vira uma linha, as células separadas por tabulação; dentro de uma\n"
      "célula, tabulação, quebra de linha, retorno, NUL e barra invertida saem como\n"
      "\\t, \\n, \\r, \\0 e \\\\.\n\n" +
      commonFooter());
  commandWords.push_back("grid");
  for (CLI::App* sub : app.get_subcommands({})) {
    sub->get_help_ptr()->group("Opções");
    if (sub != grid) sub->footer(commonFooter());
  }

  try {
    app.parse(argc, argv);
    if (grid->parsed() && !grid->remaining().empty())
      throw UsageError("grid espera um só arquivo; sobrou " + grid->remaining().front());
    const std::vector<std::string> left = app.remaining(true);
    if (!left.empty()) unexpected(app, left.front(), commandWords);
    if (!codePage.empty()) {
      const char* page = codePageFromName(codePage);
      if (!page)
        throw UsageError("código de página desconhecido: " + codePage +
                         " (use 437, 850, 852, 860, 865, 866, 1250, 1251 ou 1252)");
      options.codePage = page;
    }
    if (grid->parsed()) {
      if (app.get_subcommands().size() > 1) throw UsageError("grid não se combina com exportações");
      if (options.gridFile.empty()) throw UsageError("grid espera um arquivo");
      options.command = Command::Grid;
      return options;
    }
    options.defaultReport = !noReport && options.report.empty();
    if (!rowsPerCommit.empty()) options.rowsPerCommit = positiveInteger("--lote", rowsPerCommit);
    if (options.exports.empty()) throw UsageError("nenhuma exportação indicada");
    return options;
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e, std::cout, std::cerr);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e, std::cout, std::cerr);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e, std::cout, std::cerr);
  } catch (const CLI::ArgumentMismatch& e) {
    const std::string what = e.what();
    std::cerr << what.substr(0, what.find(':')) << " espera um valor\n";
  } catch (const CLI::ExcludesError&) {
    if (noReport && !options.report.empty())
      std::cerr << "--sem-relatorio não combina com --relatorio\n";
    else
      std::cerr << "grid não aceita --database, --excel nem --lote\n";
  } catch (const CLI::ParseError& e) {
    std::cerr << "argumentos inválidos: " << e.what() << "\n";
  } catch (const UsageError& e) {
    std::cerr << e.what() << "\n";
  }
  std::cerr << "Use exporta-cli --help para ver as exportações e as opções.\n";
  return 2;
}

}  // namespace exporta::cli
