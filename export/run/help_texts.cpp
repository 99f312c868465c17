/*
 * Joins fixed Portuguese help text with the work folder's data and the environment variable names,
 * which come from constants so that the help and the code name the same variables.
 */
#include "export/run/help_texts.h"

#include "source/load_limits.h"

namespace exporta {

// The origin's own text explains the choice of folder; only a folder of origin User gets the extra
// line about being created on first use.
std::string workFolderHelp(const WorkFolder& folder) {
  std::string why = originText(folder.origin);
  if (folder.origin == WorkFolder::Origin::User)
    why += ";\n  criada no primeiro uso, com a pasta excel dentro";
  return "Pasta de trabalho: " + folder.path + "\n  " + why +
         ".\n"
         "  Nela ficam a pasta excel (as tabelas da loja), DADOS.FDB (a base de destino padrão)\n"
         "  e a pasta relatorios. O programa instalado pelo pacote (em /usr/bin) usa ~/exporta,\n"
         "  a pasta de cada usuário; uma cópia numa pasta própria usa a pasta dela;\n"
         "  " +
         kWorkFolderVariable + " indica outra.\n";
}

std::string memoryBudgetHelp() {
  // Starting with a std::string makes each + a concatenation.
  return std::string("  ") + kMemoryBudgetVariable +
         "  limite de memória da grade (bytes, ou com K, M ou G: 2G);\n"
         "                          padrão: um quarto da memória da máquina\n";
}

// Ends with memoryBudgetHelp, so that line has one wording everywhere. The gap after each variable
// name is fixed text: a name of another length would shift the aligned column.
std::string environmentHelp() {
  return std::string("  ") + kWorkFolderVariable +
         "           a pasta de trabalho, no lugar da pasta do programa ou de\n"
         "                          ~/exporta\n"
         "  ISC_USER                usuário de um servidor Firebird (padrão SYSDBA)\n"
         "  ISC_PASSWORD            senha de um servidor Firebird; nunca na linha de comando\n"
         "  LANG, LC_ALL            não mudam nenhum valor: números e datas são lidos e gravados\n"
         "                          com vírgula decimal e dd/mm/aaaa, como no sistema antigo\n" +
         memoryBudgetHelp();
}

}  // namespace exporta
