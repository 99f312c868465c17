/*
 * Exports a small supplier file and compares the resulting FORNECEDOR rows, whose codes count the
 * named records alone: the third record becomes supplier 2. Each column has its own cleaning and
 * width.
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

// FORNECED.DBF: 23 fields, read by position.
constexpr int kColumns = 23;

class SuppliersExport : public ExportTest {};

TEST_F(SuppliersExport, NamedRowsGetRunningCodesAndEachColumnItsOwnCleaning) {
  LegacyFile file(kColumns);
  // In the name, é, the apostrophe and & each turn into A, while the e-mail keeps its case. The
  // phone is cut to 15 characters, which drops the final 9.
  file.add({{0, "  José D'Ávila & Cia"},
            {1, "Casa do Parafuso e Cia Ltda"},
            {3, "isento nº 5"},
            {5, "12.345.678/0001-90"},
            {7, "Rua São João"},
            {8, "12-b"},
            {10, "setor sul"},
            {13, "74000_000x"},
            {14, "(62) 3333-4444#9"},
            {15, "ramal: 21"},
            {17, "Vendas@Ferro.com.br"},
            {22, "FALSO"}});
  file.add({{0, "   "}, {1, "NADA"}, {7, "RUA"}, {22, "FALSO"}});  // no name: no supplier
  file.add({{0, "b"}, {22, "falso"}});
  file.add({{0, std::string(60, 'x')}, {7, std::string(50, 'a')}, {8, "99"}, {22, " FALSO"}});
  // Street and number are joined by two spaces and cut to 50: 47 letters leave room for just the
  // '1'.
  file.add({{0, "Ótica"}, {7, std::string(47, 'r')}, {8, "1234567890ABC"}, {22, "Falso"}});
  // INATIVO is 2 for the exact text FALSO and 1 for the other spellings tried here, a leading
  // space included.
  file.add({{0, "c"}, {8, "s/n"}, {22, "VERDADEIRO"}});
  file.save(path("FORNECED.DBF"));

  const RunSummary s = run("fornecedor");

  const std::string n = kNull;
  EXPECT_EQ(rows("select CADASTRO, NOME, FANTASIA, ENDERECO, BAIRRO, CEP, CNPJ_CPF, IE_RG, "
                 "INATIVO, FONE, FAX, EMAIL from FORNECEDOR order by 1"),
            (Rows{{"1", "  JOSA DAAVILA A CIA", "CASA DO PARAFUSO E C", "RUA SAO JOAO  12-B",
                   "SETOR SUL", "74000_000X", "12.345.678/0001-90", "ISENTO Nº 5", "2",
                   "(62) 3333-4444#", "RAMAL: 21", "Vendas@Ferro.com.br"},
                  {"2", "B", n, "  ", n, n, n, n, "1", n, n, n},
                  {"3", std::string(50, 'X'), n, std::string(50, 'A'), n, n, n, n, "1", n, n, n},
                  {"4", "ATICA", n, std::string(47, 'R') + "  1", n, n, n, n, "1", n, n, n},
                  {"5", "C", n, "  S/N", n, n, n, n, "1", n, n, n}}));
  EXPECT_EQ(s.rowsWritten, 5);
  EXPECT_EQ(s.rowsSkipped, 1);
}

}  // namespace
}  // namespace exporta
