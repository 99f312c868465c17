#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "export/lookups.h"
#include "export/target_database.h"
#include "tests/support/test_database.h"

namespace exporta {
namespace {

using testing::DatabaseSuite;

class NameLookups : public DatabaseSuite {
 protected:
  static void SetUpTestSuite() {
    DatabaseSuite::SetUpTestSuite();
    auto& d = database();
    d.execute("insert into CLIENTE (CADASTRO, NOME) values (1, 'JOSE DA SILVA')");
    d.execute("insert into CLIENTE (CADASTRO, NOME) values (2, 'DAAVILA MATERIAIS')");
    d.execute("insert into TRANSPORTADORA (CADASTRO, NOME) values (7, 'RAPIDO SUL')");
    d.execute("insert into FORNECEDOR (CADASTRO, NOME) values (10, 'FERRAGENS SAO JORGE LTDA')");
    d.execute("insert into FORNECEDOR (CADASTRO, NOME) values (11, 'TINTAS CORAL')");
    d.execute("insert into FORNECEDOR (CADASTRO, NOME) values (12, 'CONSTRUAAO E CIA')");
    d.execute("insert into GRUPO (CADASTRO, DESCRICAO) values (3, 'FERRAGENS')");
    d.execute("insert into GRUPO (CADASTRO, DESCRICAO) values (4, 'MATERIAL ELATRICO')");
  }

  const RegionalSettings regional = RegionalSettings::brazilian();
  TargetDatabase db{regional, database().path()};
  Lookups lookups{db};
};

TEST_F(NameLookups, ClientsAndCarriersByTheCleanedName) {
  struct Case {
    const char* name;
    std::optional<int> cliente;
  };
  const Case cases[] = {
      {"JOSE DA SILVA", 1},
      {"JOSE DA SILVA    ", 1},         // trailing blanks do not count
      {"jose da silva", std::nullopt},  // not upper-cased
      {"D'ÁVILA MATERIAIS", 2},         // apostrophe and accent both become "A"
      {"MARIA", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lookups.buscar_cliente(c.name), c.cliente);
  }
  EXPECT_EQ(lookups.buscar_transportadora("RAPIDO SUL"), 7);
  EXPECT_EQ(lookups.buscar_transportadora("rapido sul"), std::nullopt);
  EXPECT_EQ(lookups.buscar_transportadora("JOSE DA SILVA"), std::nullopt);
}

TEST_F(NameLookups, NamesLongerThanTheStoredOnesFindNoClientButASupplierByTwelve) {
  const std::string longName = "JOSE DA SILVA" + std::string(50, 'X');
  EXPECT_EQ(lookups.buscar_cliente(longName), std::nullopt);
  EXPECT_EQ(lookups.buscar_transportadora(longName), std::nullopt);
  EXPECT_EQ(lookups.buscar_fornecedor_nota("FERRAGENS SAO JORGE LTDA" + std::string(40, 'Y')), 10);
}

TEST_F(NameLookups, SuppliersUpperCasedThenByTheirFirstTwelveCharacters) {
  EXPECT_EQ(lookups.buscar_fornecedor_nota("ferragens sao jorge ltda"), 10);
  EXPECT_EQ(lookups.buscar_fornecedor_nota("Ferragens Sao Paulo"), 10);  // "FERRAGENS SA"
  EXPECT_EQ(lookups.buscar_fornecedor_nota("tintas coral"), 11);
  EXPECT_EQ(lookups.buscar_fornecedor_nota("construção e cia"), 12);
  EXPECT_EQ(lookups.buscar_fornecedor_nota("TINTAS"), std::nullopt);
  EXPECT_EQ(lookups.buscar_fornecedor_nota("O'NEIL"), std::nullopt);
  EXPECT_EQ(lookups.buscar_fornecedor_nota(""), std::nullopt);
}

TEST_F(NameLookups, ProductLookupsGiveTheCodeAsText) {
  EXPECT_EQ(lookups.buscar_grupo("FERRAGENS"), "3");
  EXPECT_EQ(lookups.buscar_grupo("ferragens"), "");  // cleaned, not upper-cased
  EXPECT_EQ(lookups.buscar_grupo("MATERIAL ELÉTRICO"), "4");
  EXPECT_EQ(lookups.buscar_fornecedor("TINTAS CORAL"), "11");
  EXPECT_EQ(lookups.buscar_fornecedor("tintas coral"), "");
  EXPECT_EQ(lookups.buscar_classificacao_fiscal("NAO EXISTE"), std::nullopt);
  EXPECT_EQ(lookups.buscar_classificacao_fiscal("84'71"), std::nullopt);  // quoted, not cleaned
}

TEST_F(NameLookups, AnswersAreRememberedWithinARunOnly) {
  EXPECT_EQ(lookups.buscar_cliente("NOVO CLIENTE"), std::nullopt);
  database().execute("insert into CLIENTE (CADASTRO, NOME) values (99, 'NOVO CLIENTE')");
  EXPECT_EQ(lookups.buscar_cliente("NOVO CLIENTE"), std::nullopt);  // same run, same answer
  Lookups nextRun(db);
  EXPECT_EQ(nextRun.buscar_cliente("NOVO CLIENTE"), 99);
}

TEST_F(NameLookups, AMissingTableRaisesTheServersError) {
  database().execute("drop table TRANSPORTADORA");
  EXPECT_THROW(lookups.buscar_transportadora("RAPIDO SUL"), std::exception);
}

}  // namespace
}  // namespace exporta
