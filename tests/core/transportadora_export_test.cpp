/*
 * Writes a small carriers table, runs the transportadora export over it and compares the resulting
 * rows field by field in one query.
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

// TRANSPOR.DBF: 12 fields, read by position; the second part of the address comes late.
constexpr int kColumns = 12;

class CarriersExport : public ExportTest {};

TEST_F(CarriersExport, NamedRowsGetRunningCodesAndEachColumnItsOwnCleaning) {
  LegacyFile file(kColumns);
  file.add({{0, "Expresso D'Oeste & Cia"},
            {1, "abc-1234xyz"},
            {2, "Rodovia BR-153, km 5"},
            {3, "jardim américa"},
            {5, "cnpj: 12.345"},
            {6, "isento"},
            {7, "(62)3333-4444 #22"},
            {8, "galpão 2"},
            {9, "Frete@Expresso.com"},
            {10, "FALSO"}});
  // A blank name drops the row without using up a code: the later row x still gets 2.
  file.add({{0, ""}, {1, "XYZ-0000"}});
  file.add({{0, "x"}});
  // 48 letters and the two joining blanks make 50 characters, and nothing of field 8's 77 comes
  // out after them.
  file.add({{0, "y"}, {2, std::string(48, 'b')}, {8, "77"}});
  file.save(path("TRANSPOR.DBF"));

  run("transportadora");

  const std::string n = kNull;
  // FALSO and a missing field 10 both give INATIVO 1.
  EXPECT_EQ(rows("select CADASTRO, NOME, PLACA, ENDERECO, BAIRRO, CNPJ_CPF, IE_RG, FONE, EMAIL, "
                 "INATIVO from TRANSPORTADORA order by 1"),
            (Rows{{"1", "EXPRESSO DAOESTE A CIA", "ABC-1234XY", "RODOVIA BR-153, KM 5  GALPAO 2",
                   "JARDIM AMARICA", "CNPJ: 12.345", "ISENTO", "(62)3333-4444 #",
                   "Frete@Expresso.com", "1"},
                  {"2", "X", n, "  ", n, n, n, n, n, "1"},
                  {"3", "Y", n, std::string(48, 'B') + "  ", n, n, n, n, n, "1"}}));
}

}  // namespace
}  // namespace exporta
