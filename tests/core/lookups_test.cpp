/*
 * Checks the export's lookups, which turn names and invoice numbers into stored codes, against
 * live Firebird databases. A test stores rows, calls a lookup and compares the result with a fixed
 * code or with the answer of the plain SQL query the lookup must agree with. For that, mapped and
 * literal both give an Answer holding a value or an error text, so a failing lookup has to fail as
 * the query does. The parameterised tests repeat this on columns of many types and collations. A
 * new Lookups object starts a new run, which sees rows added midway.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "export/lookups/lookups.h"
#include "export/mapping/text_helpers.h"
#include "export/target/target_database.h"
#include "platform/firebird/firebird.h"
#include "platform/firebird/win1252.h"
#include "tests/support/literal_query.h"
#include "tests/support/test_database.h"

namespace exporta {
namespace {

using testing::Answer;
using testing::DatabaseSuite;
using testing::literal;
using testing::mapped;
using testing::sqlQuoted;

// The rows are stored once for the whole suite, while googletest builds a new fixture object for
// each test. So each test gets its own Lookups, with nothing read yet.
class NameLookups : public DatabaseSuite {
 protected:
  static void SetUpTestSuite() {
    DatabaseSuite::SetUpTestSuite();
    auto& d = database();
    d.execute("insert into CLIENTE (CADASTRO, NOME) values (1, 'JOSE DA SILVA')");
    // Spelled as the cleaned search text comes out, with an A for each replaced character:
    // "D'ÁVILA" gives DAAVILA. CONSTRUAAO and ELATRICO below stand for "construção" and "ELÉTRICO"
    // in the same way, so these rows are found only if the cleaning works.
    d.execute("insert into CLIENTE (CADASTRO, NOME) values (2, 'DAAVILA MATERIAIS')");
    d.execute("insert into TRANSPORTADORA (CADASTRO, NOME) values (7, 'RAPIDO SUL')");
    d.execute("insert into FORNECEDOR (CADASTRO, NOME) values (10, 'FERRAGENS SAO JORGE LTDA')");
    d.execute("insert into FORNECEDOR (CADASTRO, NOME) values (11, 'TINTAS CORAL')");
    d.execute("insert into FORNECEDOR (CADASTRO, NOME) values (12, 'CONSTRUAAO E CIA')");
    d.execute("insert into GRUPO (CADASTRO, DESCRICAO) values (3, 'FERRAGENS')");
    d.execute("insert into GRUPO (CADASTRO, DESCRICAO) values (4, 'MATERIAL ELATRICO')");
  }

  // Members are initialised in the order they are declared, and each one here is handed to the
  // next: regional to db, db to lookups. Reordering them would pass on an object not yet built.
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
  // A client's name is no carrier: the two lookups read separate tables.
  EXPECT_EQ(lookups.buscar_transportadora("JOSE DA SILVA"), std::nullopt);
}

TEST_F(NameLookups, NamesLongerThanTheStoredOnesFindNoClientButASupplierByTwelve) {
  // 13 characters and 50 more make 63, and the extra ones are not blanks, so a whole-name
  // comparison cannot match.
  const std::string longName = "JOSE DA SILVA" + std::string(50, 'X');
  EXPECT_EQ(lookups.buscar_cliente(longName), std::nullopt);
  EXPECT_EQ(lookups.buscar_transportadora(longName), std::nullopt);
  // The whole name fails here too, but its first twelve characters, "FERRAGENS SA", are those of
  // supplier 10.
  EXPECT_EQ(lookups.buscar_fornecedor_nota("FERRAGENS SAO JORGE LTDA" + std::string(40, 'Y')), 10);
}

TEST_F(NameLookups, SuppliersUpperCasedThenByTheirFirstTwelveCharacters) {
  EXPECT_EQ(lookups.buscar_fornecedor_nota("ferragens sao jorge ltda"), 10);
  EXPECT_EQ(lookups.buscar_fornecedor_nota("Ferragens Sao Paulo"), 10);  // "FERRAGENS SA"
  EXPECT_EQ(lookups.buscar_fornecedor_nota("tintas coral"), 11);
  EXPECT_EQ(lookups.buscar_fornecedor_nota("construção e cia"), 12);
  // Not a prefix search: both sides are cut to twelve characters and then compared whole. "TINTAS"
  // stays six long, while "TINTAS CORAL" is exactly twelve, so they differ.
  EXPECT_EQ(lookups.buscar_fornecedor_nota("TINTAS"), std::nullopt);
  EXPECT_EQ(lookups.buscar_fornecedor_nota("O'NEIL"), std::nullopt);
  EXPECT_EQ(lookups.buscar_fornecedor_nota(""), std::nullopt);
}

TEST_F(NameLookups, ProductLookupsGiveTheCodeAsText) {
  // These lookups return a string, and a name not found gives "" rather than an empty optional.
  EXPECT_EQ(lookups.buscar_grupo("FERRAGENS"), "3");
  EXPECT_EQ(lookups.buscar_grupo("ferragens"), "");  // cleaned, not upper-cased
  EXPECT_EQ(lookups.buscar_grupo("MATERIAL ELÉTRICO"), "4");
  EXPECT_EQ(lookups.buscar_fornecedor("TINTAS CORAL"), "11");
  // Reads the same table as buscar_fornecedor_nota, but neither upper-cases the name nor falls
  // back on the first twelve characters.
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
  // Added after the suppliers were read. The name looked for ends in " SA", so it could match only
  // by its first twelve characters, "PREGOS E PAR", and those too come from the earlier read.
  database().execute("insert into FORNECEDOR (CADASTRO, NOME) values (98, 'PREGOS E PARAFUSOS')");
  EXPECT_EQ(lookups.buscar_fornecedor_nota("PREGOS E PARAFUSOS SA"), std::nullopt);
  // Built on the same TargetDatabase, so what was read is held by the Lookups object and not by
  // the connection.
  Lookups nextRun(db);
  EXPECT_EQ(nextRun.buscar_cliente("NOVO CLIENTE"), 99);
  EXPECT_EQ(nextRun.buscar_fornecedor_nota("PREGOS E PARAFUSOS SA"), 98);
}

TEST_F(NameLookups, AMissingTableRaisesTheServersError) {
  // Dropped before this Lookups has asked for any carrier, so its first read meets the missing
  // table. The failure must come out as an exception, not as a name not found.
  database().execute("drop table TRANSPORTADORA");
  EXPECT_THROW(lookups.buscar_transportadora("RAPIDO SUL"), std::exception);
}

// Adds no rows of its own: the tests store what they need, and PurchaseInvoiceLookups builds on it
// with a fixed set of invoices.
class LiteralQueries : public DatabaseSuite {
 protected:
  const RegionalSettings regional = RegionalSettings::brazilian();
  TargetDatabase db{regional, database().path()};
  Lookups lookups{db};
};

// No expected codes are written down here. Each name goes through the lookup and through the query
// it stands for, and the two answers must be equal, errors included.
TEST_F(LiteralQueries, NamesAnswerAsTheQueriesDo) {
  auto& d = database();
  // Stored in code order, as the register exports write them.
  d.execute("insert into CLIENTE (CADASTRO, NOME) values (1, 'ANA')");
  d.execute("insert into CLIENTE (CADASTRO, NOME) values (2, 'BETO   ')");
  d.execute("insert into CLIENTE (CADASTRO, NOME) values (3, 'CARLA')");
  d.execute("insert into CLIENTE (CADASTRO, NOME) values (4, 'CARLA')");
  // A name of blanks and, below, a null one. The empty and all-blank search texts must treat them
  // as SQL does, where trailing blanks do not count and null equals nothing.
  d.execute("insert into CLIENTE (CADASTRO, NOME) values (5, '   ')");
  d.execute("insert into CLIENTE (CADASTRO, NOME) values (6, null)");
  d.execute("insert into FORNECEDOR (CADASTRO, NOME) values (1, 'FERRAGENS SAO JORGE')");
  d.execute("insert into FORNECEDOR (CADASTRO, NOME) values (2, 'FERRAGENS SAO PAULO')");
  d.execute("insert into FORNECEDOR (CADASTRO, NOME) values (3, 'TINTAS  ')");
  d.execute("insert into FORNECEDOR (CADASTRO, NOME) values (4, 'FERRAGENS SAO JORGE')");
  // The first twelve characters are "AB CD" and blanks, so the short search text "AB CD" can match
  // this row in the second supplier query though not in the first.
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
    // The query has no "order by", so which of the two CARLA rows comes first rests on how they
    // were stored. Code 3 was put in before 4, which makes the first row the lowest code as well.
    EXPECT_EQ(mapped([&] { return lookups.buscar_cliente(name); }),
              literal(d, "select cadastro from cliente where nome = " + sqlQuoted(cleaned)));

    const std::string upper = upperAscii(cleaned);
    Answer supplier =
        literal(d, "select cadastro from fornecedor where nome = " + sqlQuoted(upper));
    // The second query runs only when the whole name has no match. "FERRAGENS SAO PEDRO" is not
    // stored, but its first twelve characters, "FERRAGENS SA", fit suppliers 1, 2 and 4, and the
    // answer is 1.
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
  // The first row stored has code 9 and the last has 6, so neither end of the stored order would
  // give 4.
  EXPECT_EQ(lookups.buscar_transportadora("RAPIDO"), 4);
}

// The looked-up columns as a reviewer's own schema may declare them: each table is made again
// with CADASTRO and its looked-up text of that type.
struct Declaration {
  // Doubles as the suffix of the test's name, so it must be unique and hold only letters, digits
  // or underscores. UnicodeColumns also picks its declarations by it.
  const char* name;
  // Pasted into the "recreate table" statement right after the column's name, so it may be any
  // type, domain or collate clause Firebird takes there.
  const char* type;
  const char* before;  // DDL run first, or ""
  // True where a run reads the table once and compares in memory, false where names are asked of
  // the database one by one. APlainComparisonStillReadsTheTableOncePerRun checks this flag.
  bool plain;          // compared as the connection's code page compares bytes
  // Googletest finds this through argument-dependent lookup and prints the declaration's name in
  // its messages instead of the raw bytes of the struct.
  friend void PrintTo(const Declaration& d, std::ostream* os) { *os << d.name; }
};

// An entry depends on its column type and also on the database's defaults, which the DDL in
// `before` may change. A plain "varchar(50)" thus appears twice, once as plain and once under
// WIN_PTBR.
const Declaration kDeclarations[] = {
    {"Default", "varchar(50)", "", true},
    {"Char", "char(50)", "", true},
    {"DomainMadeBinaryAgain", "D_TEXTO collate win1252",
     "create domain D_TEXTO as varchar(50) character set win1252 collate win_ptbr", true},
    {"WinPtbr", "varchar(50) character set win1252 collate win_ptbr", "", false},
    {"WinPtbrDomain", "D_TEXTO",
     "create domain D_TEXTO as varchar(50) character set win1252 collate win_ptbr", false},
    {"WinPtbrByDefault", "varchar(50)",
     "alter character set win1252 set default collation win_ptbr", false},
    // The texts the program sends then carry WIN_PTBR, which decides even against a binary column.
    {"BinaryWhereWinPtbrIsTheDefault", "varchar(50) collate win1252",
     "alter character set win1252 set default collation win_ptbr", false},
    {"Utf8WhereWinPtbrIsTheDefault", "varchar(50) character set utf8",
     "alter character set win1252 set default collation win_ptbr", false},
    {"UnicodeCiAiByDefault", "varchar(50) character set utf8",
     "alter character set utf8 set default collation unicode_ci_ai", false},
    {"PxwIntl", "varchar(50) character set win1252 collate pxw_intl", "", false},
    {"Utf8", "varchar(50) character set utf8", "", false},
    {"UnicodeCi", "varchar(50) character set utf8 collate unicode_ci", "", false},
    {"UnicodeCiAi", "varchar(50) character set utf8 collate unicode_ci_ai", "", false},
    {"PtBr", "varchar(50) character set iso8859_1 collate pt_br", "", false},
    {"None", "varchar(50) character set none", "", false},
    {"Octets", "varchar(50) character set octets", "", false},
};

// One character short of the 50 the columns hold. With "Æ" added the text just fills the column,
// while "AE", which some collations may hold equal to it, makes 51 and is longer than any stored
// text.
const std::string kQ49(49, 'Q');

// Rows as a reviewer or the new system may hold them (accents, lower case, blanks), not in
// code order.
const std::pair<int, const char*> kStored[] = {
    {5, "JOSÉ DA SILVA"},
    {3, "jose da silva"},
    {7, "JOSE DA SILVA"},
    {8, "MARIA  "},
    {9, "AÇÃO E CIA"},
    {4, "STRAßE"},
    {2, "FERRAGENS SÃO JORGE LTDA"},
    {12, "ferragens são paulo"},
    {10, "FERRAGENS"},
    {11, "Material Elétrico"},
    {13, "ÁGUA"},
    {14, "84713012"},
    {15, "AB CD       XYZ"},
    {1, nullptr},
};

// The tables behind the lookups under test, each with the column its text is compared with. They
// all get the same rows, so one search text can be tried on all of them.
const struct {
  const char* table;
  const char* column;
} kLookedUp[] = {{"CLIENTE", "NOME"},
                 {"TRANSPORTADORA", "NOME"},
                 {"FORNECEDOR", "NOME"},
                 {"GRUPO", "DESCRICAO"},
                 {"CLASSIFICACAO_FISCAL", "DESCRICAO"}};

// Every looked-up table made again with its text column of `type`, holding `stored`.
void declareLookedUp(const testing::TestDatabase& d, const Declaration& declaration,
                     const std::vector<std::string>& extraRows = {}) {
  // Has to come before the tables are made: a column type may name the domain created here, and a
  // changed default collation applies to columns declared after it.
  if (*declaration.before) d.execute(declaration.before);
  for (const auto& t : kLookedUp) {
    // "recreate" drops the table if it is there and makes it anew, so rows and columns of the
    // bundled schema do not get in the way.
    d.execute(std::string("recreate table ") + t.table + " (CADASTRO integer not null, " +
              t.column + " " + declaration.type + ")");
    // All rows of a table go in as one block, a single statement to the server. The inserts name
    // no columns and so rely on the order of the two columns declared above.
    std::string fill = "execute block as begin\n";
    for (const auto& [code, text] : kStored)
      fill += std::string("insert into ") + t.table + " values (" + std::to_string(code) + ", " +
              (text ? sqlQuoted(text) : "null") + ");\n";
    fill += std::string("insert into ") + t.table + " values (6, '" + kQ49 + "Æ');\n";
    // An extra row is a ready-made SQL value list with its parentheses, pasted in unquoted.
    for (const std::string& row : extraRows)
      fill += std::string("insert into ") + t.table + " values " + row + ";\n";
    // The source texts are UTF-8 and the statement is sent in WIN1252, where "Æ" is one byte. A
    // character WIN1252 lacks must therefore be written as a hexadecimal literal with the _utf8
    // introducer, which is plain ASCII and passes through unchanged.
    d.execute(fb::utf8ToWin1252(fill + "end"));
  }
}

// Brings the lookups that answer in text to the form of the others: "" for not found becomes an
// empty optional, "11" becomes 11. Text that does not start with a number makes std::stoi throw.
std::optional<int> asCode(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return std::stoi(text);
}

class DeclaredColumns : public ::testing::TestWithParam<Declaration> {
 protected:
  // A database for each test and declaration, not one for the suite: `before` may create a domain
  // or alter a character set's default, which would spill over into the next declaration. Lookups
  // is no member, as the tests make it after declareLookedUp.
  testing::TestDatabase d;
  const RegionalSettings regional = RegionalSettings::brazilian();
  TargetDatabase db{regional, d.path()};
};

TEST_P(DeclaredColumns, EveryLookupAnswersAsTheLiteralQueryDoes) {
  declareLookedUp(d, GetParam());
  Lookups lookups{db};
  const std::string values[] = {"JOSE DA SILVA",
                                "jose da silva",
                                "Jose Da Silva",
                                "José da Silva",
                                "JOSE DA SILVA   ",
                                " JOSE DA SILVA",
                                "MARIA",
                                "MARIA  ",
                                "maria",
                                "ACAO E CIA",
                                "acao e cia",
                                "AÇÃO E CIA",
                                "STRASSE",
                                "strasse",
                                "STRAßE",
                                kQ49 + "AE",
                                kQ49 + "ae",
                                kQ49 + "Æ",
                                kQ49 + "QQ",
                                kQ49 + "Q   ",
                                "FERRAGENS SAO JORGE LTDA",
                                "ferragens sao pedro",
                                "FERRAGENS SÃO",
                                "Ferragens",
                                "ferragens   ",
                                "material eletrico",
                                "Material Elétrico",
                                "agua",
                                "Água",
                                "84713012",
                                "AB CD",
                                "ab cd",
                                "84713012  ",
                                "ŐDÖN",
                                "œuvre",
                                "",
                                "   "};
  for (const std::string& value : values) {
    // The brackets make leading and trailing blanks visible in a failure message.
    SCOPED_TRACE("[" + value + "]");
    const std::string cleaned = limpar_texto(value);
    // Several stored names can be equal under one collation, and min picks the lowest code
    // whatever the stored order. Under UNICODE_CI_AI "jose da silva" equals rows 5, 3 and 7,
    // stored in that order, and gives 3. With no match, min gives null.
    auto lowest = [&](const char* table, const char* column, const std::string& text) {
      return literal(d, std::string("select min(cadastro) from ") + table + " where " + column +
                            " = " + sqlQuoted(text));
    };
    EXPECT_EQ(mapped([&] { return lookups.buscar_cliente(value); }),
              lowest("cliente", "nome", cleaned));
    EXPECT_EQ(mapped([&] { return lookups.buscar_transportadora(value); }),
              lowest("transportadora", "nome", cleaned));
    EXPECT_EQ(mapped([&] { return asCode(lookups.buscar_grupo(value)); }),
              lowest("grupo", "descricao", cleaned));
    EXPECT_EQ(mapped([&] { return asCode(lookups.buscar_fornecedor(value)); }),
              lowest("fornecedor", "nome", cleaned));
    // Compared with the value as given, since this lookup does not clean its text.
    EXPECT_EQ(mapped([&] { return lookups.buscar_classificacao_fiscal(value); }),
              lowest("classificacao_fiscal", "descricao", value));

    const std::string upper = upperAscii(cleaned);
    Answer supplier = lowest("fornecedor", "nome", upper);
    // An error in the first query is already the answer expected, so the second runs only when the
    // first found nothing without failing. Otherwise a comparison the database refuses could be
    // hidden by the next one.
    if (!supplier.value && supplier.error.empty())
      supplier = lowest("fornecedor", "substring(nome from 1 for 12)",
                        std::string(firstCharacters(upper, 12)));
    EXPECT_EQ(mapped([&] { return lookups.buscar_fornecedor_nota(value); }), supplier);
  }
}

TEST_P(DeclaredColumns, APlainComparisonStillReadsTheTableOncePerRun) {
  declareLookedUp(d, GetParam());
  Lookups lookups{db};
  // This first call makes a plain declaration read the table, so it must come before the insert.
  // The name is stored as it is looked up, in row 7, and is found under every declaration.
  EXPECT_NE(lookups.buscar_cliente("JOSE DA SILVA"), std::nullopt);
  d.execute("insert into CLIENTE (CADASTRO, NOME) values (99, 'NOVO CLIENTE')");
  // A later row shows only where each name is asked of the database.
  EXPECT_EQ(lookups.buscar_cliente("NOVO CLIENTE").has_value(), !GetParam().plain);
  Lookups nextRun{db};
  EXPECT_EQ(nextRun.buscar_cliente("NOVO CLIENTE"), 99);
}

// The hint comes from the rows the map holds, or from a query where names are asked of the
// database: the same row either way, the lowest code among those equal but for case and accents.
TEST_P(DeclaredColumns, ANameNotFoundIsHintedWithTheRowEqualButForCaseAndAccents) {
  declareLookedUp(d, GetParam());
  Lookups lookups{db};
  const struct {
    const char* name;
    const char* hint;
  } cases[] = {
      {"Jose Da Silva", "existe como 'jose da silva', cadastro 3"},
      {"acao e cia", "existe como 'AÇÃO E CIA', cadastro 9"},
      {"agua", "existe como 'ÁGUA', cadastro 13"},
      {"strasse", ""},  // ß is no double s to the hint, as to a binary comparison
  };
  // Which names fail depends on the collation, so the expected hints are gathered as the lookups
  // run. An insensitive column finds "Jose Da Silva", and no hint is expected for it. A binary one
  // does not, and the hint names code 3, the lowest of rows 3, 5 and 7.
  std::map<std::string, std::string> expected;
  for (const auto& c : cases)
    if (!lookups.buscar_cliente(c.name)) expected[c.name] = c.hint;
  EXPECT_EQ(lookups.buscar_transportadora("NINGUEM"), std::nullopt);
  // Asked twice on purpose: the repeat must raise the count of the same entry to 2.
  EXPECT_EQ(lookups.buscar_transportadora("NINGUEM"), std::nullopt);
  std::map<std::string, std::string> hinted;
  for (const Lookups::Unresolved& u : lookups.unresolved()) {
    // One list serves all the lookups, so entries are told apart by the lookup's name. Anything
    // not from the clients must be the carrier asked for above.
    if (u.lookup == "cliente") {
      hinted[u.value] = u.hint;
      continue;
    }
    EXPECT_EQ(u.lookup, "transportadora");
    EXPECT_EQ(u.value, "NINGUEM");
    EXPECT_EQ(u.count, 2);
    EXPECT_EQ(u.hint, "");
  }
  // Comparing whole maps also catches a name that was found and yet listed, or one not found and
  // left out.
  EXPECT_EQ(hinted, expected);
}

// Runs the three DeclaredColumns tests once for each of the 16 declarations, 48 tests in all,
// named after the declaration.
INSTANTIATE_TEST_SUITE_P(Collations, DeclaredColumns, ::testing::ValuesIn(kDeclarations),
                         [](const auto& info) { return std::string(info.param.name); });

// A UTF-8 column may hold a name with a character the connection's code page lacks. In the
// column's binary collation the database compares in that code page and fails on that row,
// whatever is looked for; an insensitive collation compares in UTF-8 and answers. The lookups
// give the same answer, the failure included.
TEST(UnicodeColumns, ANameOutsideTheConnectionsCodePage) {
  const struct {
    const char* declaration;
    const char* name;
    std::optional<int> cliente;
    std::optional<int> fornecedorNota;
    // When true, both lookups must fail with a transliteration error, and the two codes above are
    // not looked at.
    bool fails;
  } cases[] = {
      {"Utf8", "JOSE DA SILVA", {}, {}, true},
      {"UnicodeCiAi", "jose da silva", 3, 3, false},
      {"UnicodeCiAi", "ODON", 20, 20, false},
      {"UnicodeCiAi", "odon ltda e filhos", std::nullopt, 21, false},  // by its first 12
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.declaration) + " [" + c.name + "]");
    const Declaration* declaration = nullptr;
    for (const Declaration& each : kDeclarations)
      if (std::string(each.name) == c.declaration) declaration = &each;
    // Stops the test on a misspelled declaration name, before the pointer is dereferenced below.
    ASSERT_NE(declaration, nullptr);
    testing::TestDatabase d;
    // ŐDÖN and ŐDÖN LTDA E CIA in UTF-8: Ő is no WIN1252 character.
    declareLookedUp(
        d, *declaration,
        {"(20, _utf8 x'C59044C3964E')", "(21, _utf8 x'C59044C3964E204C544441204520434941')"});
    const RegionalSettings regional = RegionalSettings::brazilian();
    TargetDatabase db{regional, d.path()};
    Lookups lookups{db};

    const std::string upper = upperAscii(limpar_texto(c.name));
    const Answer cliente = mapped([&] { return lookups.buscar_cliente(c.name); });
    const Answer fornecedorNota = mapped([&] { return lookups.buscar_fornecedor_nota(c.name); });
    // Holds for the failing case too: the error text is part of the Answer, so the lookup has to
    // report the same error as the query.
    EXPECT_EQ(cliente, literal(d, "select min(cadastro) from cliente where nome = " +
                                      sqlQuoted(limpar_texto(c.name))));
    if (c.fails) {
      EXPECT_NE(cliente.error.find("Cannot transliterate"), std::string::npos) << cliente;
      EXPECT_NE(fornecedorNota.error.find("Cannot transliterate"), std::string::npos)
          << fornecedorNota;
    } else {
      // The empty second member says that no error was raised, so a code that comes with an error
      // would not pass. "odon ltda e filhos" finds no client, but as a supplier its "ODON LTDA E "
      // matches the start of row 21.
      EXPECT_EQ(cliente, (Answer{c.cliente, {}}));
      EXPECT_EQ(fornecedorNota, (Answer{c.fornecedorNota, {}}));
    }
  }
}

// Takes db and lookups from LiteralQueries and hides the suite's set-up with one that also stores
// invoices.
class PurchaseInvoiceLookups : public LiteralQueries {
 protected:
  static void SetUpTestSuite() {
    DatabaseSuite::SetUpTestSuite();
    auto& d = database();
    // Number 12 is stored twice, here and under NUMERO 3 with another series, so the tests can
    // tell the first invoice from a later one.
    d.execute("insert into ENTRADA (NUMERO, NOTA, SERIE) values (1, 12, 3)");
    d.execute("insert into ENTRADA (NUMERO, NOTA, SERIE) values (2, 13, null)");
    d.execute("insert into ENTRADA (NUMERO, NOTA, SERIE) values (3, 12, 5)");
    d.execute("insert into ENTRADA (NUMERO, NOTA, SERIE) values (4, null, 7)");
    d.execute("insert into ENTRADA (NUMERO, NOTA, SERIE) values (5, 0, 1)");
    d.execute("insert into ENTRADA (NUMERO, NOTA, SERIE) values (6, -5, 2)");
    d.execute("insert into ENTRADA (NUMERO, NOTA, SERIE) values (7, -1, 2)");
    // 255 is what the text "0xFF" spells in hexadecimal. The next row holds the lowest value a
    // 32-bit integer can take.
    d.execute("insert into ENTRADA (NUMERO, NOTA, SERIE) values (8, 255, 2)");
    d.execute("insert into ENTRADA (NUMERO, NOTA, SERIE) values (9, -2147483648, 2)");
  }

  // The number is passed as quoted text, so the database itself has to convert it, and its
  // rounding, its blanks and its errors become the expected answer.
  Answer literalNumero(const std::string& nota) {
    return literal(database(),
                   "select first 1 (numero) from entrada where nota = " + sqlQuoted(nota));
  }
};

TEST_F(PurchaseInvoiceLookups, TheLegacyNumberIsReadAsTheDatabaseReadsIt) {
  // No answers are listed: literalNumero asks the database for each text, and those under "errors"
  // pass when both sides fail alike. The last "0x0C" and the blanks on the line after it are one
  // text, as C++ joins adjacent literals.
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
  // On the bundled schema a text is compared row by row; an index on NOTA, natural for the new
  // system to have, makes the database search it with the text read another way.
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "index on NOTA" : "bundled schema");
    if (indexed) database().execute("create index ENTRADA_NOTA on ENTRADA (NOTA)");
    // A new Lookups for each pass, so nothing read before the index existed can answer for the
    // second one.
    Lookups run(db);
    for (const char* nota : notas) {
      // In brackets, so that blanks and tabs around a number show in a failure message.
      SCOPED_TRACE(std::string("[") + nota + "]");
      EXPECT_EQ(mapped([&] { return run.buscar_numero_entrada(nota); }), literalNumero(nota));
    }
  }
  // Leaves the table as the suite set it up.
  database().execute("drop index ENTRADA_NOTA");
  // The errors are the database's own.
  try {
    lookups.buscar_numero_entrada("abc");
    // Without this the test would pass silently if no exception came.
    ADD_FAILURE() << "no error";
  } catch (const fb::Error& e) {
    EXPECT_NE(std::string(e.what()).find("conversion error from string \"abc\""), std::string::npos)
        << e.what();
  }
}

TEST_F(PurchaseInvoiceLookups, SeriesOfTheFirstInvoiceWithTheNumber) {
  // Invoices 1 and 3 both have number 12, with series 3 and 5; the first one answers.
  EXPECT_EQ(lookups.buscar_serie_entrada(12), 3);
  // 0 tells an invoice without a series from a missing one, which gives an empty optional as for
  // 14 below.
  EXPECT_EQ(lookups.buscar_serie_entrada(13), 0);  // stored without series
  EXPECT_EQ(lookups.buscar_serie_entrada(-5), 2);
  EXPECT_EQ(lookups.buscar_serie_entrada(14), std::nullopt);
}

// Built on LiteralQueries because PurchaseInvoiceLookups already stores invoices. The first pass
// has no invoice, the second one whose NOTA is null.
TEST_F(LiteralQueries, WithNoLegacyNumberStoredNothingIsConvertedAndNothingFound) {
  for (bool withNullNota : {false, true}) {
    if (withNullNota) database().execute("insert into ENTRADA (NUMERO) values (1)");
    Lookups run(db);
    for (const char* nota : {"abc", "12"}) {
      SCOPED_TRACE(nota);
      // "abc" is a conversion error once numbers are stored. Here the lookup has to follow the
      // database, which has no number to compare the text with, instead of rejecting the text
      // beforehand.
      EXPECT_EQ(mapped([&] { return run.buscar_numero_entrada(nota); }),
                literal(database(), std::string("select first 1 (numero) from entrada where "
                                                "nota = ") +
                                        sqlQuoted(nota)));
    }
    // The invoice with a null NOTA matches no number, so the second pass finds nothing either.
    EXPECT_EQ(run.buscar_serie_entrada(1), std::nullopt);
  }
}
}  // namespace
}  // namespace exporta
