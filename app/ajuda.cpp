/*
 * Answers --help and --version on the given stream and turns the outcome into an exit status.
 * responder_ajuda scans the arguments, prints the matching text and ends through the flush check,
 * so a lost write gives status 1. With neither option present, an empty result lets the caller go
 * on.
 */
#include "ajuda.h"

#include <cerrno>
#include <iostream>
#include <string_view>

#include "export/run/help_texts.h"
#include "export/run/run_report.h"
#include "platform/system_errors/system_error_text.h"

namespace {

// What was printed must have reached the output: a full disk is an error, as in exporta-cli.
int escrito(std::ostream& saida) {
  // Buffered text can fail as late as the flush, so the stream's state is tested only after it.
  saida.flush();
  if (saida) return 0;
  std::cerr << "Não foi possível escrever na saída padrão: " << exporta::systemErrorText(errno)
            << "\n";
  return 1;
}

}  // namespace

std::string texto_ajuda() {
  // Options first, the environment last: the order of a manual page's sections.
  return "Uso: exporta [--help | --version]\n\n"
         "Abre a janela que converte as tabelas dBase do sistema antigo da loja para o banco\n"
         "Firebird do sistema novo: conecte a base de destino e aperte os doze botões de\n"
         "exportação na ordem: Grupos, Fornecedor, Produtos, Cliente, Transportadora, CF,\n"
         "Itens CF, NF Compra, Itens Compra, NF Venda, Itens Venda, Contas a Pagar. Cada\n"
         "exportação esvazia as tabelas que preenche. A mesma conversão sem janela:\n"
         "exporta-cli.\n\n"
         "Opções:\n"
         "  -h, --help              mostra esta ajuda e sai\n"
         "  --version               mostra a versão e sai\n\n" +
         exporta::workFolderHelp(exporta::workFolder()) +
         "\nNa pasta de trabalho:\n"
         "  excel/                  as tabelas da loja (ESTOQUE.DBF, GRUPO.DBF...) com os\n"
         "                          seus memos\n"
         "  DADOS.FDB               a base de destino que a janela abre ao começar\n"
         "  relatorios/             um relatório em Markdown por exportação\n"
         "\nAmbiente:\n" +
         exporta::environmentHelp();
}

std::optional<int> responder_ajuda(int argc, const char* const* argv, std::ostream& saida) {
  // Starts at 1 to skip the program name. The first match decides: with "--version --help" only
  // the version is printed.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argumento = argv[i];
    if (argumento == "--help" || argumento == "-h") {
      saida << texto_ajuda();
      return escrito(saida);
    }
    if (argumento == "--version") {
      saida << "exporta " << exporta::programVersion() << "\n";
      return escrito(saida);
    }
  }
  // Empty is not the same as 0: 0 means the text was printed and the program ends.
  return std::nullopt;
}
