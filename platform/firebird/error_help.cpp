/*
 * Picks one piece of Portuguese advice for a database error by testing its codes in a fixed order
 * and returning at the first that matches. The advice is constant text except for a file of
 * another on-disk structure, where it is built from the numbers the error carries. An error that
 * matches nothing gives an empty string, which statusError() takes as no help to add.
 */
#include "platform/firebird/error_help.h"

#include <firebird/Interface.h>

#include <iberror.h>

#include <cerrno>

namespace exporta::fb {

namespace {

// The Firebird versions that write an on-disk structure, by its major number.
std::string versionsWriting(std::intptr_t ods) {
  // Numbers without a case of their own split around the known range: 9 reads as InterBase or a
  // very old Firebird, 14 as newer than 5.
  switch (ods) {
    case 10:
      return "Firebird 1.0 ou 1.5";
    case 11:
      return "Firebird 2.0, 2.1 ou 2.5";
    case 12:
      return "Firebird 3";
    case 13:
      return "Firebird 4 ou 5";
    default:
      return ods < 10 ? "InterBase ou um Firebird muito antigo" : "um Firebird mais novo que o 5";
  }
}

std::string otherVersion(const Error& error) {
  // Numbers 11, 2, 13, 0 name Firebird 2.0 to 2.5 as the file's and 4 or 5 as the engine's. Each
  // half keeps its general phrase when its number is absent, so a short list is never read past
  // its end.
  const auto& n = error.numbers();  // found major, found minor, supported major, supported minor
  std::string found = "de outra versão do Firebird";
  if (!n.empty())
    found = "do " + versionsWriting(n[0]) + " (estrutura " + std::to_string(n[0]) + ")";
  std::string supported = "a da sua própria versão";
  if (n.size() >= 3)
    supported = "a do " + versionsWriting(n[2]) + " (estrutura " + std::to_string(n[2]) + ")";
  return "Este arquivo de base é " + found + ", e o motor embutido deste programa só lê " +
         supported +
         ": conecte pelo servidor Firebird da própria loja (máquina:/caminho/DADOS.FDB) ou "
         "converta "
         "o arquivo com o gbak daquela versão.";
}

}  // namespace

std::string errorHelp(const Error& error) {
  if (error.has(isc_login))
    return "O servidor recusou o usuário e a senha: defina ISC_USER (quando não for SYSDBA) e "
           "ISC_PASSWORD no ambiente antes de abrir o programa; para a janela, no terminal de "
           "onde ela é aberta (read -rs ISC_PASSWORD; export ISC_PASSWORD; exporta).";
  if (error.has(isc_network_error) || error.has(isc_net_connect_err) ||
      error.has(isc_net_lookup_err))
    return "O servidor Firebird não respondeu: confira a máquina e a porta do caminho "
           "(máquina/porta:/caminho/DADOS.FDB), se o Firebird está rodando nessa máquina e se um "
           "firewall bloqueia a porta (a padrão é 3050).";
  if (error.has(isc_wrong_ods)) return otherVersion(error);
  if (error.has(isc_already_opened))
    return "Outro programa está com o arquivo da base aberto (o sistema da loja, um servidor "
           "Firebird ou outra cópia deste programa): feche-o, ou conecte por esse servidor "
           "(máquina:/caminho/DADOS.FDB), e tente de novo.";
  if (error.has(isc_lock_conflict) || error.has(isc_deadlock) || error.has(isc_update_conflict))
    return "Outro programa está alterando estas tabelas agora (o sistema da loja, outra "
           "conversão): feche-o e tente de novo.";
  // A full disk can show only as the operating system's errno, so that number is tested beside the
  // engine's own code.
  if (error.systemError() == ENOSPC || error.has(isc_out_of_temp_space))
    return "O disco está cheio: libere espaço no disco da base e na pasta temporária do Firebird "
           "e rode a exportação de novo.";
  // Tested last: an error that also has one of the more exact codes above gets that advice instead
  // of this general one.
  if (error.has(isc_io_open_err) || error.has(isc_io_access_err) || error.has(isc_io_create_err))
    return "O arquivo da base não foi encontrado ou não pôde ser aberto: confira o caminho como o "
           "servidor o vê (em máquina:/caminho, um caminho na máquina do servidor) e se quem o "
           "abre (o serviço Firebird, ou você no motor embutido) pode ler e gravar nele e na "
           "sua pasta.";
  return {};
}

}  // namespace exporta::fb
