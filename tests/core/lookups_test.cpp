#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "export/lookups.h"
#include "export/target_database.h"
#include "export/text_helpers.h"
#include "platform/firebird/firebird.h"
#include "tests/support/literal_query.h"
#include "tests/support/test_database.h"

namespace exporta {
namespace {

using testing::Answer;
using testing::DatabaseSuite;
using testing::literal;
using testing::mapped;
using testing::sqlQuoted;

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

TEST_F(NameLookups, ATableIsReadOncePerRun) {
  EXPECT_EQ(lookups.buscar_cliente("JOSE DA SILVA"), 1);
  database().execute("insert into CLIENTE (CADASTRO, NOME) values (99, 'NOVO CLIENTE')");
  EXPECT_EQ(lookups.buscar_cliente("NOVO CLIENTE"), std::nullopt);  // same run, same read
  // The suppliers' first-12 answers come from the same read as their whole names.
  EXPECT_EQ(lookups.buscar_fornecedor_nota("TINTAS CORAL"), 11);
  database().execute("insert into FORNECEDOR (CADASTRO, NOME) values (98, 'PREGOS E PARAFUSOS')");
  EXPECT_EQ(lookups.buscar_fornecedor_nota("PREGOS E PARAFUSOS SA"), std::nullopt);
  Lookups nextRun(db);
  EXPECT_EQ(nextRun.buscar_cliente("NOVO CLIENTE"), 99);
  EXPECT_EQ(nextRun.buscar_fornecedor_nota("PREGOS E PARAFUSOS SA"), 98);
}

TEST_F(NameLookups, AMissingTableRaisesTheServersError) {
  database().execute("drop table TRANSPORTADORA");
  EXPECT_THROW(lookups.buscar_transportadora("RAPIDO SUL"), std::exception);
}

class LiteralQueries : public DatabaseSuite {
 protected:
  const RegionalSettings regional = RegionalSettings::brazilian();
  TargetDatabase db{regional, database().path()};
  Lookups lookups{db};
};

TEST_F(LiteralQueries, NamesAnswerAsTheQueriesDo) {
  auto& d = database();
  // Stored in code order, as the register exports write them.
  d.execute("insert into CLIENTE (CADASTRO, NOME) values (1, 'ANA')");
  d.execute("insert into CLIENTE (CADASTRO, NOME) values (2, 'BETO   ')");
  d.execute("insert into CLIENTE (CADASTRO, NOME) values (3, 'CARLA')");
  d.execute("insert into CLIENTE (CADASTRO, NOME) values (4, 'CARLA')");
  d.execute("insert into CLIENTE (CADASTRO, NOME) values (5, '   ')");
  d.execute("insert into CLIENTE (CADASTRO, NOME) values (6, null)");
  d.execute("insert into FORNECEDOR (CADASTRO, NOME) values (1, 'FERRAGENS SAO JORGE')");
  d.execute("insert into FORNECEDOR (CADASTRO, NOME) values (2, 'FERRAGENS SAO PAULO')");
  d.execute("insert into FORNECEDOR (CADASTRO, NOME) values (3, 'TINTAS  ')");
  d.execute("insert into FORNECEDOR (CADASTRO, NOME) values (4, 'FERRAGENS SAO JORGE')");
  d.execute("insert into FORNECEDOR (CADASTRO, NOME) values (5, 'AB CD       XYZ')");

  const std::string fifty(50, 'Q');
  d.execute("insert into CLIENTE (CADASTRO, NOME) values (7, '" + fifty + "')");
  const char* names[] = {"ANA",
                         "ANA   ",
                         "ana",
                         " ANA",
                         "BETO",
                         "BETO      ",
                         "CARLA",
                         "",
                         "   ",
                         "D'ANA",
                         "AÇÃO",
                         "FERRAGENS SAO",
                         "ferragens sao jorge",
                         "FERRAGENS SAO PEDRO",
                         "TINTAS",
                         "tintas   ",
                         "AB CD",
                         "AB CD       QQQ",
                         "AB CD      ",
                         "FERRAGENS"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string cleaned = limpar_texto(name);
    EXPECT_EQ(mapped([&] { return lookups.buscar_cliente(name); }),
              literal(d, "select cadastro from cliente where nome = " + sqlQuoted(cleaned)));

    const std::string upper = upperAscii(cleaned);
    Answer supplier =
        literal(d, "select cadastro from fornecedor where nome = " + sqlQuoted(upper));
    if (!supplier.value)
      supplier =
          literal(d, "select cadastro from fornecedor where substring(nome from 1 for 12) = " +
                         sqlQuoted(std::string(firstCharacters(upper, 12))));
    EXPECT_EQ(mapped([&] { return lookups.buscar_fornecedor_nota(name); }), supplier);
  }

  // Longer than the column: found only when the rest is blanks.
  for (const std::string& name : {fifty + "Q", fifty + "   ", std::string(fifty + "Q   ")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(mapped([&] { return lookups.buscar_cliente(name); }),
              literal(d, "select cadastro from cliente where nome = " + sqlQuoted(name)));
  }
}

TEST_F(LiteralQueries, SeveralMatchesGiveTheLowestCodeWhateverTheStoredOrder) {
  auto& d = database();
  d.execute("insert into TRANSPORTADORA (CADASTRO, NOME) values (9, 'RAPIDO')");
  d.execute("insert into TRANSPORTADORA (CADASTRO, NOME) values (4, 'RAPIDO')");
  d.execute("insert into TRANSPORTADORA (CADASTRO, NOME) values (6, 'RAPIDO')");
  EXPECT_EQ(lookups.buscar_transportadora("RAPIDO"), 4);
}

class PurchaseInvoiceLookups : public LiteralQueries {
 protected:
  static void SetUpTestSuite() {
    DatabaseSuite::SetUpTestSuite();
    auto& d = database();
    d.execute("insert into ENTRADA (NUMERO, NOTA, SERIE) values (1, 12, 3)");
    d.execute("insert into ENTRADA (NUMERO, NOTA, SERIE) values (2, 13, null)");
    d.execute("insert into ENTRADA (NUMERO, NOTA, SERIE) values (3, 12, 5)");
    d.execute("insert into ENTRADA (NUMERO, NOTA, SERIE) values (4, null, 7)");
    d.execute("insert into ENTRADA (NUMERO, NOTA, SERIE) values (5, 0, 1)");
    d.execute("insert into ENTRADA (NUMERO, NOTA, SERIE) values (6, -5, 2)");
    d.execute("insert into ENTRADA (NUMERO, NOTA, SERIE) values (7, -1, 2)");
    d.execute("insert into ENTRADA (NUMERO, NOTA, SERIE) values (8, 255, 2)");
    d.execute("insert into ENTRADA (NUMERO, NOTA, SERIE) values (9, -2147483648, 2)");
  }

  Answer literalNumero(const std::string& nota) {
    return literal(database(),
                   "select first 1 (numero) from entrada where nota = " + sqlQuoted(nota));
  }
};

TEST_F(PurchaseInvoiceLookups, TheLegacyNumberIsReadAsTheDatabaseReadsIt) {
  const char* notas[] = {
      "12", " 12 ", "12  ", "0012", "+12", "12.", "12.4", "12.49", "12.5", "11.5", "1.25e1",
      "125e-1", "1.2E+1", "13", "-5", "-4.5", "-5.5", "-0.4", "-0", "-.5", ".4", "1e-100",
      "99999999999", "9223372036854775807", "-9223372036854775808", "0x0C", " 0x0c ", "0XC",
      "0x000000000000000C", "0xFF", "0xFFF", "0x0000000FF", "0xFFFFFFFF", "0xFFFFFFFF ",
      "0x80000000", "0xFFFFFFFF80000000", "0xFFFFFFFFFFFFFFFF", "0x ",
      "0x0C"
      "               ",
      // errors
      "", " ", "abc", "12abc", "1 2", "+ 12", "1,5", "\t12", "12\t", "12.5.1", "+-1", "1-", "12e",
      "12e+", "1e 1", ".", "-", "0x", "0xG", "-0x0C", "00x0C", "0x0000000000000000C", "é", "1e19",
      "1e3276", "1e-3276", "9223372036854775808", "12.000000000000000000001", "O'12"};
  for (const char* nota : notas) {
    SCOPED_TRACE(std::string("[") + nota + "]");
    EXPECT_EQ(mapped([&] { return lookups.buscar_numero_entrada(nota); }), literalNumero(nota));
  }
  // The errors are the database's own.
  try {
    lookups.buscar_numero_entrada("abc");
    ADD_FAILURE() << "no error";
  } catch (const fb::Error& e) {
    EXPECT_NE(std::string(e.what()).find("conversion error from string \"abc\""), std::string::npos)
        << e.what();
  }
}

TEST_F(PurchaseInvoiceLookups, SeriesOfTheFirstInvoiceWithTheNumber) {
  EXPECT_EQ(lookups.buscar_serie_entrada(12), 3);
  EXPECT_EQ(lookups.buscar_serie_entrada(13), 0);  // stored without series
  EXPECT_EQ(lookups.buscar_serie_entrada(-5), 2);
  EXPECT_EQ(lookups.buscar_serie_entrada(14), std::nullopt);
}

TEST_F(LiteralQueries, WithNoLegacyNumberStoredNothingIsConvertedAndNothingFound) {
  for (bool withNullNota : {false, true}) {
    if (withNullNota) database().execute("insert into ENTRADA (NUMERO) values (1)");
    Lookups run(db);
    for (const char* nota : {"abc", "12"}) {
      SCOPED_TRACE(nota);
      EXPECT_EQ(mapped([&] { return run.buscar_numero_entrada(nota); }),
                literal(database(), std::string("select first 1 (numero) from entrada where "
                                                "nota = ") +
                                        sqlQuoted(nota)));
    }
    EXPECT_EQ(run.buscar_serie_entrada(1), std::nullopt);
  }
}
}  // namespace
}  // namespace exporta
