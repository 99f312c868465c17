/*
 * Checks the client export from end to end: a small legacy file is written field by field, the
 * "cliente" run reads it, and the rows that reached CLIENTE are compared as text. One test follows
 * filled and nearly empty clients through the column rules; the other stops a run at a bad
 * registration date and looks at what was already written.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/export_fixture.h"

namespace exporta {
namespace {

using testing::ExportTest;
using testing::kNull;
using testing::LegacyFile;
using testing::Rows;
using tools::DbfField;

// CLIENTES.DBF: 43 fields, read by position. The birth date is a date field; the registration
// date was kept as text.
LegacyFile clientsFile() { return LegacyFile(43, {{28, DbfField{"NASCIMENTO", 'D', 8, 0}}}); }

class ClientsExport : public ExportTest {};

TEST_F(ClientsExport, NamedRowsGetRunningCodesEachColumnItsOwnCleaningAndTheFixedFlags) {
  LegacyFile file = clientsFile();
  file.add({{0, "maria d'ávila conceição"},
            {1, "Zezinho & Filhos Ltda ME"},
            {3, "mg-12.345.678"},
            {5, "123.456.789-0ª"},
            {7, "Av. Goiás"},
            {8, "qd 5 lt 10 casa 2"},
            {10, "St. Bueno"},
            {13, "74.000-000"},
            {14, "fone: 3333"},
            {15, "fax#1"},
            {16, "Maria@Casa.com"},
            {22, "joão"},
            {23, "ana"},
            {24, "josé"},
            {26, "pedreiro"},
            {28, "19801225"},
            {29, "03/02/2001 14:35"},
            {32, "T"},
            {36, "PREFEITURA"},
            {42, "FALSO"}});
  file.add({{0, " "}, {29, "não é data"}});  // no name: not even its date is read
  // The nameless row before this one uses up no code: this client gets 2 and the next one 3.
  file.add({{0, "b"}, {42, "falso"}});
  file.add({{0, "c"}, {29, "25/12/1980"}, {42, "FALSOS"}});
  file.save(path("CLIENTES.DBF"));

  run("cliente");

  const std::string n = kNull;
  // Accented letters and signs do not all come out alike: "d'ávila" gives DAAVILA and "josé" gives
  // JOSA, while the e-mail keeps its case. The second address part is cut to 10 characters and
  // joined by two spaces, so a client without an address still stores those two spaces, not NULL.
  // INATIVO is 2 for the exact text FALSO; "falso" and "FALSOS" give 1.
  EXPECT_EQ(
      rows("select CADASTRO, NOME, FANTASIA, ENDERECO, BAIRRO, CEP, CNPJ_CPF, IE_RG, FONE, "
           "FAX, EMAIL, PAI, MAE, CONJ_NOME, PROFISSAO, DATA_NASCIMENTO, DATA_CADASTRO, "
           "INATIVO from CLIENTE order by 1"),
      (Rows{{"1", "MARIA DAAVILA CONCEIAAO", "ZEZINHO A FILHOS LTD", "AV. GOIAS  QD 5 LT 10",
             "ST. BUENO", "74.000-000", "123.456.789-0ª", "MG-12.345.678", "FONE: 3333", "FAX#1",
             "Maria@Casa.com", "JOAO", "ANA", "JOSA", "PEDREIRO", "1980-12-25 00:00:00",
             "2001-02-03 00:00:00", "2"},
            {"2", "B", n, "  ", n, n, n, n, n, n, n, n, n, n, n, n, n, "1"},
            {"3", "C", n, "  ", n, n, n, n, n, n, n, n, n, n, n, n, "1980-12-25 00:00:00", "1"}}));

  // Every client answers the new system's questions the same way; the agreement stays open.
  const std::vector<std::string> flags = {"1", "1", "1", "1", "1", "1", "1", "1",
                                          "1", "2", n,   "1", "1", "2", "1"};
  EXPECT_EQ(rows("select IMOVEIS, ALUGUEL, SUPERIOR, SPC, SERASA, BLOQUEAR_VENDA, CLIENTE_SPC, "
                 "AUTOMOVEIS, EXPORTADO, NAO_IMPRIME_CARTA_DEBITO, EMPRESA_CONVENIO, "
                 "RESIDENCIA_FIXA, PRESTACOES_PENDENTES_LOJAS, ACERTO, "
                 "POSSUI_CONTRATO_MANUTENCAO from CLIENTE order by CADASTRO"),
            (Rows{flags, flags, flags}));
}

TEST_F(ClientsExport, ADateThatIsNoDateEndsTheRunAtItsClient) {
  struct Case {
    const char* registration;
    const char* message;
  };
  const Case cases[] = {
      {"31/02/1980", "'31/02/1980' is not a valid date and time"},
      // The message shows what was read: upper-cased, its first 10 characters.
      {"ontem à tarde", "'ONTEM à TA' is not a valid date and time"},
  };
  // Both passes expect the same two clients, so a run must not add to the rows left by the one
  // before. Clients ahead of the bad date survive the commit; neither RUIM nor the one after it is
  // written.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registration);
    LegacyFile file = clientsFile();
    file.add({{0, "ANTES"}, {29, "01/01/2000"}});
    file.add({{0, "OUTRO"}});
    file.add({{0, "RUIM"}, {29, c.registration}});
    file.add({{0, "DEPOIS"}});
    file.save(path("CLIENTES.DBF"));

    EXPECT_EQ(failingRun("cliente"), c.message);
    commitAndClose();
    EXPECT_EQ(rows("select CADASTRO, NOME from CLIENTE order by 1"),
              (Rows{{"1", "ANTES"}, {"2", "OUTRO"}}));
  }
}

}  // namespace
}  // namespace exporta
