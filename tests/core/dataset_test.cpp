/*
 * Runs Dataset against a real Firebird database, from assigning fields through posting to what the
 * table then holds. A dataset is opened, a record is started with append, edit or editRow, its
 * fields are assigned, and post sends it or cancel drops it. Results are read in two ways:
 * inTransaction sees posted rows at once, while rows(database(), ...) uses another connection and
 * needs a commit first. Further tests cover the column checks made on opening and the exact
 * statement texts and column definitions that the datasets are built from.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/target/dataset.h"
#include "export/target/table_definitions.h"
#include "export/target/target_database.h"
#include "platform/firebird/firebird.h"
#include "platform/firebird/sql_params.h"
#include "tests/support/test_database.h"

namespace exporta {
namespace {

using testing::DatabaseSuite;
using testing::kNull;
using testing::Rows;
using testing::rows;

// The count is in pieces, not bytes: "ãé" is two characters but four bytes in UTF-8, which lets
// the tests tell a cut by characters from a cut by bytes.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The last two digits of a year.
std::string twoDigits(int year) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", year % 100);
  return buf;
}

// The tests share the suite's database, but each gets a new TargetDatabase with its own
// connection, so no open dataset, parameter or pending record passes from one test to the next.
class DatasetTest : public DatabaseSuite {
 protected:
  void SetUp() override { db = std::make_unique<TargetDatabase>(regional, database().path()); }
  void TearDown() override {
    // This connection has to go before the deletes: rows still uncommitted in its transaction
    // would be invisible to the other connection, which could not remove them.
    db.reset();
    for (const TableDef& def : tableDefinitions()) database().execute("delete from " + def.table);
  }

  // What the database holds, seen from the dataset's own transaction.
  Rows inTransaction(const std::string& sql) { return rows(*db, sql); }

  // Declared before db, so it is destroyed after it and outlives the datasets that work with these
  // settings.
  RegionalSettings regional = RegionalSettings::brazilian();
  std::unique_ptr<TargetDatabase> db;
};

// ---------------------------------------------------------------------------------------------
// Assigning text

struct TextCase {
  std::string field;  // a column of qrnota
  std::string text;
  std::string stored;  // as the row helpers show it; empty when the assignment must fail
  // The test loop branches on this text, not on stored: an empty error means that the assignment
  // must succeed.
  std::string error;
};

TEST_F(DatasetTest, TextAssignmentFollowsTheColumnKind) {
  // Two-digit years fall in a window from 50 years back to 49 years ahead, so the expected century
  // moves with the clock. In 2024, "74" would be 1974 and "73" would be 2073.
  const int year = currentYear();
  // The kinds differ in how strict they are: a trailing blank is refused in an integer but
  // accepted in a float, and a float takes an exponent but no thousands point. STATUS holds 9
  // characters and NATUREZA 8. The integer limits are those of 32 bits, so 2147483648 is the first
  // value too large.
  const std::vector<TextCase> cases = {
      // Empty text stores NULL in a column of any kind.
      {"NATUREZA", "", kNull, ""},
      {"CLIENTE", "", kNull, ""},
      {"ICMS", "", kNull, ""},
      {"EMISSAO", "", kNull, ""},
      // Text columns keep their width in characters.
      {"STATUS", "NFE Autorizada", "NFE Autor", ""},
      {"STATUS", "Cancelada", "Cancelada", ""},
      {"NATUREZA", "ÇÃÉÍÕÚÜàêñ", "ÇÃÉÍÕÚÜà", ""},
      {"NATUREZA", " 5.102", " 5.102", ""},
      // Integers: leading blanks and a sign, digits to the end.
      {"CLIENTE", "001", "1", ""},
      {"CLIENTE", "  -42", "-42", ""},
      {"CLIENTE", "+7", "7", ""},
      {"CLIENTE", "2147483647", "2147483647", ""},
      {"CLIENTE", "-2147483648", "-2147483648", ""},
      {"CLIENTE", "2147483648", "",
       "'2147483648' is not a valid integer value for field 'CLIENTE'"},
      {"NUMERO", "12 ", "", "'12 ' is not a valid integer value for field 'NUMERO'"},
      {"CLIENTE", "1,0", "", "'1,0' is not a valid integer value for field 'CLIENTE'"},
      {"CLIENTE", "0x1A", "", "'0x1A' is not a valid integer value for field 'CLIENTE'"},
      {"CLIENTE", " ", "", "' ' is not a valid integer value for field 'CLIENTE'"},
      // Floats with the regional decimal comma.
      {"ICMS", "3,5", "3.5", ""},
      {"ICMS", " -2,25 ", "-2.25", ""},
      {"ICMS", "17", "17", ""},
      {"ICMS", "1,5E-2", "0.015", ""},
      {"ICMS", "1e3", "1000", ""},
      {"ICMS", "1.234,5", "", "'1.234,5' is not a valid floating point value for field 'ICMS'"},
      {"ICMS", "3.5", "", "'3.5' is not a valid floating point value for field 'ICMS'"},
      {"ICMS", "1,2,3", "", "'1,2,3' is not a valid floating point value for field 'ICMS'"},
      {"ICMS", "abc", "", "'abc' is not a valid floating point value for field 'ICMS'"},
      // Dates in the short form, with or without a time.
      {"EMISSAO", "31/12/2023", "2023-12-31 00:00:00", ""},
      {"EMISSAO", "29/02/2024 13:45:10", "2024-02-29 13:45:10", ""},
      {"EMISSAO", "05/01/" + twoDigits(year - 50), std::to_string(year - 50) + "-01-05 00:00:00",
       ""},
      {"EMISSAO", "05/01/" + twoDigits(year + 49), std::to_string(year + 49) + "-01-05 00:00:00",
       ""},
      {"EMISSAO", "31/02/2023", "", "'31/02/2023' is not a valid date and time"},
      {"EMISSAO", "2023-12-31", "", "'2023-12-31' is not a valid date and time"},
      {"DATA_SAIDA", "1/13/2023", "", "'1/13/2023' is not a valid date and time"},
  };

  Dataset& nota = db->dataset("qrnota");
  // The select of this dataset takes parameters. They may stay unset when rows are just appended,
  // but the dataset must be open, since append on a closed one throws.
  nota.open();
  int numero = 0;
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.field + " <- '" + c.text + "'");
    nota.append();
    nota.field("SERIE").asInteger(1);
    // A new number for each case gives it a key of its own, by which the select below finds its
    // row. For that reason a case that succeeds must not assign SERIE or NUMERO.
    nota.field("NUMERO").asInteger(++numero);
    if (!c.error.empty()) {
      try {
        // The error comes from the assignment itself, before anything is sent, so a bad text is
        // reported at the field that received it.
        nota.field(c.field).asText(c.text);
        ADD_FAILURE() << "accepted";
      } catch (const ConversionError& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
      }
      // The record holds SERIE and NUMERO by now; cancelling drops it, so a refused case leaves no
      // row behind.
      nota.cancel();
      continue;
    }
    nota.field(c.field).asText(c.text);
    nota.post();
    EXPECT_EQ(inTransaction("select " + c.field +
                            " from nota where serie = 1 and numero = " + std::to_string(numero)),
              (Rows{{c.stored}}));
  }
}

TEST_F(DatasetTest, LongTextIsCutToTheWidthInCharacters) {
  Dataset& grupo = db->dataset("qrgrupo");
  grupo.open();
  const std::string sixty = repeat("ãé", 30);  // 60 characters, 120 bytes
  grupo.append();
  grupo.field("CADASTRO").asText("1");
  grupo.field("DESCRICAO").asText(sixty);
  // Read before the post, this shows that the cut is made on assignment. 25 pairs are 50
  // characters; a cut at 50 bytes would have kept only 12 and a half pairs.
  EXPECT_EQ(grupo.field("DESCRICAO").readText(), repeat("ãé", 25));
  grupo.post();
  // The next query runs on the other connection, which cannot see the row until it is committed.
  db->commitRetaining();
  EXPECT_EQ(rows(database(), "select descricao, char_length(descricao) from grupo"),
            (Rows{{repeat("ãé", 25), "50"}}));
}

TEST_F(DatasetTest, NumbersAndVariantsAreStoredUnchanged) {
  Dataset& nota = db->dataset("qrnota");
  nota.open();
  nota.append();
  nota.field("SERIE").asVariant(3);
  nota.field("NUMERO").asInteger(2147483647);
  // The sum is not exactly 0.3 in binary; getting all 17 digits back shows that the value is not
  // rounded on its way to the column.
  nota.field("ICMS").asFloat(0.1 + 0.2);
  nota.field("CLIENTE").asVariant(std::nullopt);
  nota.field("TRANSPORTADORA").asVariant(-5);
  nota.field("VOLUME").asInteger(4);  // an integer into a float column
  // A NULL reads as 0 or as empty text, so isNull is the way to tell it from a stored zero.
  EXPECT_TRUE(nota.field("CLIENTE").isNull());
  EXPECT_EQ(nota.field("CLIENTE").readInteger(), 0);
  EXPECT_EQ(nota.field("CLIENTE").readText(), "");
  EXPECT_EQ(nota.field("NUMERO").readText(), "2147483647");
  nota.post();
  const Rows stored =
      inTransaction("select serie, numero, icms, cliente, transportadora, volume from nota");
  EXPECT_EQ(stored, (Rows{{"3", "2147483647", "0.30000000000000004", kNull, "-5", "4"}}));
}

// Row bodies name fields with literals, but a name may come from any text: one buffer holding
// name after name, in any letter case, finds each field; a name the table lacks is an error.
TEST_F(DatasetTest, AFieldIsFoundByTheNameItIsGivenWhereverTheNameIsHeld) {
  Dataset& nota = db->dataset("qrnota");
  char name[16];
  // SERIE, MARCA and TOTAL have the same length and lie at the same address in turn, so a lookup
  // that remembered just the pointer and the length would hand back the field asked for before.
  // The dataset is not opened: finding a field does not need it.
  const char* const names[] = {"SERIE", "MARCA", "serie", "TOTAL", "Marca", "NUMERO", "SERIE"};
  for (const char* asked : names) {
    std::snprintf(name, sizeof name, "%s", asked);
    SCOPED_TRACE(asked);
    EXPECT_TRUE(fb::sameName(nota.field(name).name(), asked));
    // The same object must come back for the buffer and for a separate string, not just a field of
    // the same name.
    EXPECT_EQ(&nota.field(name), &nota.field(std::string(asked)));
  }
  // Differs from the name just looked up in its last letter alone, so a match on the address or on
  // the beginning of the name would wrongly succeed.
  std::snprintf(name, sizeof name, "%s", "SERIX");
  EXPECT_THROW(nota.field(name), DatasetError);
}

TEST_F(DatasetTest, ReadingBackUsesTheRegionalForms) {
  Dataset& nota = db->dataset("qrnota");
  nota.open();
  nota.append();
  nota.field("ICMS").asText("3,5");
  nota.field("EMISSAO").asText("01/02/2024");
  nota.field("DATA_SAIDA").asText("01/02/2024 08:09:10");
  nota.field("NUMERO").asText("0042");
  EXPECT_EQ(nota.field("ICMS").readText(), "3,5");
  // A time of midnight is left out of the text; the next date has a time and shows it.
  EXPECT_EQ(nota.field("EMISSAO").readText(), "01/02/2024");
  EXPECT_EQ(nota.field("DATA_SAIDA").readText(), "01/02/2024 08:09:10");
  EXPECT_EQ(nota.field("NUMERO").readInteger(), 42);
  // 3.5 reads as 4: a float is rounded to an integer, not cut.
  EXPECT_EQ(nota.field("icms").readInteger(), 4);
  nota.cancel();
}

// ---------------------------------------------------------------------------------------------
// Posting

TEST_F(DatasetTest, RequiredColumnLeftNullSendsNothing) {
  Dataset& fornecedor = db->dataset("qrfornecedor");
  fornecedor.open();
  fornecedor.append();
  fornecedor.field("NOME").asText("ACME");
  try {
    fornecedor.post();
    FAIL() << "posted without CADASTRO";
  } catch (const DatasetError& e) {
    EXPECT_EQ(std::string(e.what()), "Field 'CADASTRO' must have a value");
  }
  // The check runs before the insert is sent and leaves the record pending, so its values are not
  // lost.
  EXPECT_EQ(fornecedor.state(), Dataset::State::Insert);
  EXPECT_EQ(inTransaction("select count(*) from fornecedor"), (Rows{{"0"}}));

  // The first required column in statement order is the one named.
  Dataset& pagar = db->dataset("qrpagar");
  pagar.open();
  pagar.append();
  pagar.field("DOCUMENTO").asText("NF");
  // DOCUMENTO and SERIE are filled, which leaves FORNECEDOR, NUMERO and SEQ empty; the message
  // names the first of the three and does not list the others.
  pagar.field("SERIE").asInteger(1);
  try {
    pagar.post();
    FAIL() << "posted without FORNECEDOR, NUMERO and SEQ";
  } catch (const DatasetError& e) {
    EXPECT_EQ(std::string(e.what()), "Field 'FORNECEDOR' must have a value");
  }
  EXPECT_EQ(inTransaction("select count(*) from pagar"), (Rows{{"0"}}));
}

TEST_F(DatasetTest, UnknownFieldNamesTheDataset) {
  Dataset& grupo = db->dataset("qrgrupo");
  try {
    grupo.field("DESCRICAO_LONGA");
    FAIL() << "found a field that does not exist";
  } catch (const DatasetError& e) {
    EXPECT_EQ(std::string(e.what()), "qrgrupo: Field 'DESCRICAO_LONGA' not found");
  }
  // Letter case does not matter, and both spellings lead to the same field object.
  EXPECT_EQ(&grupo.field("descricao"), &grupo.field("DESCRICAO"));
}

TEST_F(DatasetTest, UnassignedColumnsArriveNullAndAppendDiscardsAPendingRecord) {
  Dataset& cliente = db->dataset("qrcliente");
  cliente.open();
  cliente.append();
  cliente.field("CADASTRO").asInteger(1);
  cliente.field("NOME").asText("ESQUECIDO");
  cliente.append();  // the first record is never written
  // Append must clear the fields as well; otherwise a column not assigned again would carry
  // ESQUECIDO into the next client.
  EXPECT_TRUE(cliente.field("NOME").isNull());
  cliente.field("CADASTRO").asInteger(2);
  cliente.field("NOME").asText("JOSÉ");
  cliente.post();
  EXPECT_EQ(inTransaction("select cadastro, nome, empresa_convenio, data_nascimento from cliente"),
            (Rows{{"2", "JOSÉ", kNull, kNull}}));
}

TEST_F(DatasetTest, FailedPostIsNeverWrittenLater) {
  Dataset& grupo = db->dataset("qrgrupo");
  grupo.open();
  grupo.append();
  grupo.field("CADASTRO").asInteger(1);
  grupo.post();
  grupo.append();
  grupo.field("CADASTRO").asInteger(1);  // the key is taken
  grupo.field("DESCRICAO").asText("DUPLICADO");
  // This refusal comes from the database, as fb::Error, whereas a missing required value is caught
  // earlier as DatasetError. It undoes the failed insert alone: row 1, posted but not yet
  // committed, is still there at the end.
  EXPECT_THROW(grupo.post(), fb::Error);
  grupo.append();
  grupo.field("CADASTRO").asInteger(2);
  grupo.post();
  db->commitRetaining();
  // Row 2 has no description, so neither the failed record nor its DUPLICADO reached the later
  // post.
  EXPECT_EQ(rows(database(), "select cadastro, descricao from grupo order by cadastro"),
            (Rows{{"1", kNull}, {"2", kNull}}));
}

TEST_F(DatasetTest, EveryDatasetOpensAndInsertsAgainstTheSchema) {
  // Goes through the definitions themselves, so a new table is covered without a change here. It
  // proves that the names, kinds and widths of a definition agree with the real schema.
  for (const TableDef& def : tableDefinitions()) {
    SCOPED_TRACE(def.dataset);
    Dataset& ds = db->dataset(def.dataset);
    ASSERT_NO_THROW(ds.open());
    EXPECT_EQ(ds.recordCount(), 0);
    ds.append();
    int n = 0;
    for (const ColumnDef& c : def.columns) {
      // A value in every column the insert sends, of the column's kind.
      if (def.insertSql.find(":" + c.name) == std::string::npos) continue;
      switch (c.kind) {
        case ColumnKind::Integer:
          ds.field(c.name).asInteger(++n);
          break;
        case ColumnKind::Float:
          ds.field(c.name).asText("1,5");
          break;
        case ColumnKind::DateTime:
          ds.field(c.name).asText("10/11/2022");
          break;
        case ColumnKind::Text:
          // Fills the column to its full width with a two-byte letter, so a width that counted
          // bytes, or was larger than the column, would show up here.
          ds.field(c.name).asText(repeat("ç", c.width));
          break;
      }
    }
    ASSERT_NO_THROW(ds.post());
    EXPECT_EQ(inTransaction("select count(*) from " + def.table), (Rows{{"1"}}));
  }
}

// ---------------------------------------------------------------------------------------------
// Opening

TEST_F(DatasetTest, ReopeningKeepsRowsAndPreparedStatements) {
  Dataset& grupo = db->dataset("qrgrupo");
  grupo.open();
  for (int i = 1; i <= 2; ++i) {
    grupo.append();
    grupo.field("CADASTRO").asInteger(i);
    grupo.post();
    db->commitRetaining();
  }
  grupo.open();  // already open: nothing happens
  EXPECT_TRUE(grupo.isOpen());
  grupo.append();
  grupo.field("CADASTRO").asInteger(3);
  // Not followed by a commit of its own: row 3 is in the final list because close commits it.
  grupo.post();
  db->close();  // commits, closes the datasets
  EXPECT_FALSE(grupo.isOpen());
  // The reference taken before the close is still good; the TargetDatabase keeps its datasets and
  // connects again when one is opened.
  grupo.open();  // prepares again on the new connection
  // The table holds three rows by now, yet the count is 1. Take recordCount as a sign that the
  // select found something, not as the size of the table.
  EXPECT_EQ(grupo.recordCount(), 1);
  grupo.append();
  grupo.field("CADASTRO").asInteger(4);
  grupo.post();
  db->commitRetaining();
  EXPECT_EQ(rows(database(), "select cadastro from grupo order by cadastro"),
            (Rows{{"1"}, {"2"}, {"3"}, {"4"}}));
}

// A dataset on a table made for the test, to see the open's checks.
class OpenChecks : public DatasetTest {
 protected:
  static void SetUpTestSuite() {
    // This function hides the one of the base class, so the base has to be called by name, and
    // first, because database() is used right after it.
    DatabaseSuite::SetUpTestSuite();
    // One column for each SQL type, so a check can pick a type by name. The x_ columns are those
    // that the tests expect to be refused.
    database().execute(
        "create table tipos (i_small smallint, i_int integer, i_big bigint, f_float float, "
        "f_double double precision, f_numeric numeric(15,2), d_date date, d_stamp timestamp, "
        "t_char char(5), t_varchar varchar(5), x_time time, x_memo blob sub_type 1, "
        "x_blob blob)");
  }

  // Opens a dataset with a single column declared as the given kind and returns the error text, or
  // an empty string if it opened. On both ways out it also checks that isOpen agrees with the
  // result, so a refused dataset may not stay half open.
  std::string openError(const std::string& column, ColumnKind kind) {
    TableDef def{"qrteste",
                 "TIPOS",
                 {{column, kind, kind == ColumnKind::Text ? 5 : 0, false}},
                 "insert into tipos (" + column + ") values (:" + column + ")",
                 "select " + column + " from tipos",
                 ""};
    // Built directly, not taken from db->dataset, because the definition is not among the known
    // tables. The definition is declared first and so outlives the dataset.
    Dataset ds(*db, def, regional);
    try {
      ds.open();
    } catch (const DatasetError& e) {
      EXPECT_FALSE(ds.isOpen());
      return e.what();
    }
    EXPECT_TRUE(ds.isOpen());
    return "";
  }
};

TEST_F(OpenChecks, ColumnsOfACompatibleKindOpen) {
  // Integer takes all three sizes, and NUMERIC counts as Float; the mismatch test below shows that
  // it is refused as Integer.
  const std::vector<std::pair<std::string, ColumnKind>> fine = {
      {"I_SMALL", ColumnKind::Integer}, {"I_INT", ColumnKind::Integer},
      {"I_BIG", ColumnKind::Integer},   {"F_FLOAT", ColumnKind::Float},
      {"F_DOUBLE", ColumnKind::Float},  {"F_NUMERIC", ColumnKind::Float},
      {"D_DATE", ColumnKind::DateTime}, {"D_STAMP", ColumnKind::DateTime},
      {"T_CHAR", ColumnKind::Text},     {"T_VARCHAR", ColumnKind::Text}};
  for (const auto& [column, kind] : fine) EXPECT_EQ(openError(column, kind), "") << column;
}

// A new system whose column is wider or narrower than the usual one keeps what it can hold.
TEST_F(OpenChecks, TextIsCutToTheWidthOfTheDatabasesColumn) {
  database().execute("create table larguras (curta varchar(3), longa varchar(70), fixa char(4))");
  // All three widths are declared as 50 while the table has 3, 70 and 4. The real width must win
  // in both directions: CURTA is cut to 3 characters, and the 60 letters of LONGA go in whole.
  TableDef def{"qrlarguras",
               "LARGURAS",
               {{"CURTA", ColumnKind::Text, 50, false},
                {"LONGA", ColumnKind::Text, 50, false},
                {"FIXA", ColumnKind::Text, 50, false}},
               "insert into larguras (curta, longa, fixa) values (:CURTA, :LONGA, :FIXA)",
               "select curta, longa, fixa from larguras",
               ""};
  Dataset ds(*db, def, regional);
  ds.open();
  ds.append();
  ds.field("CURTA").asText("ÇÃOXYZ");
  ds.field("LONGA").asText(repeat("é", 60));
  ds.field("FIXA").asText("ABCDEFG");
  ds.post();
  EXPECT_EQ(inTransaction("select curta, longa, fixa from larguras"),
            (Rows{{"ÇÃO", repeat("é", 60), "ABCD"}}));
}

TEST_F(OpenChecks, ColumnsOfAnotherKindFailWithBothKindsNamed) {
  struct Case {
    std::string column;
    ColumnKind kind;
    std::string message;
  };
  // The second name in a message is that of the column's type, not its SQL spelling: NUMERIC
  // appears as BCD, TIMESTAMP as DateTime, a text blob as Memo and any other blob as Blob. The
  // Text kind is called String.
  const std::vector<Case> cases = {
      {"T_VARCHAR", ColumnKind::Integer,
       "qrteste: Type mismatch for field 'T_VARCHAR', expecting: Integer actual: String"},
      {"F_NUMERIC", ColumnKind::Integer,
       "qrteste: Type mismatch for field 'F_NUMERIC', expecting: Integer actual: BCD"},
      {"D_DATE", ColumnKind::Float,
       "qrteste: Type mismatch for field 'D_DATE', expecting: Float actual: Date"},
      {"I_SMALL", ColumnKind::DateTime,
       "qrteste: Type mismatch for field 'I_SMALL', expecting: DateTime actual: SmallInt"},
      {"X_TIME", ColumnKind::DateTime,
       "qrteste: Type mismatch for field 'X_TIME', expecting: DateTime actual: Time"},
      {"I_BIG", ColumnKind::Text,
       "qrteste: Type mismatch for field 'I_BIG', expecting: String actual: LargeInt"},
      {"X_MEMO", ColumnKind::Text,
       "qrteste: Type mismatch for field 'X_MEMO', expecting: String actual: Memo"},
      {"X_BLOB", ColumnKind::Integer,
       "qrteste: Type mismatch for field 'X_BLOB', expecting: Integer actual: Blob"},
      {"D_STAMP", ColumnKind::Text,
       "qrteste: Type mismatch for field 'D_STAMP', expecting: String actual: DateTime"},
      {"F_DOUBLE", ColumnKind::Integer,
       "qrteste: Type mismatch for field 'F_DOUBLE', expecting: Integer actual: Float"},
  };
  for (const Case& c : cases) EXPECT_EQ(openError(c.column, c.kind), c.message);
}

TEST_F(OpenChecks, MissingColumnIsNotFound) {
  // SUMIDA is declared but missing from the select's result, which is what open compares with;
  // I_INT is there and raises no complaint.
  TableDef def{"qrteste",
               "TIPOS",
               {{"I_INT", ColumnKind::Integer, 0, true}, {"SUMIDA", ColumnKind::Text, 5, false}},
               "insert into tipos (i_int) values (:I_INT)",
               "select i_int from tipos",
               ""};
  Dataset ds(*db, def, regional);
  try {
    ds.open();
    FAIL() << "opened without the column SUMIDA";
  } catch (const DatasetError& e) {
    EXPECT_EQ(std::string(e.what()), "qrteste: Field 'SUMIDA' not found");
  }
  EXPECT_FALSE(ds.isOpen());
  // After a failed open the dataset counts as closed, so a caller that swallowed the error still
  // cannot add rows.
  EXPECT_THROW(ds.append(), DatasetError);
}

// ---------------------------------------------------------------------------------------------
// qrnota: the parameterised select, edit and the modify statement

TEST_F(DatasetTest, NotaSelectsByParametersAndEditsThroughTheModifyStatement) {
  Dataset& nota = db->dataset("qrnota");
  // No invoice has series 0 and number 0, so the dataset opens empty and can be used for
  // appending.
  nota.setParam("SERIE", 0);
  nota.setParam("NUMERO", 0);
  nota.open();
  EXPECT_EQ(nota.recordCount(), 0);
  for (int serie : {1, 2}) {
    nota.append();
    nota.field("SERIE").asInteger(serie);
    // Both series get the number 10, so the later select and update must use the series too in
    // order to hit the right invoice.
    nota.field("NUMERO").asText("000010");
    nota.field("STATUS").asText("NFE Autorizada");
    nota.field("TOTAL").asText("99,90");
    nota.post();
    db->commitRetaining();
  }

  // Opening an open dataset does not run the select again.
  nota.setParam("SERIE", std::string("2"));
  nota.setParam("NUMERO", 10);
  nota.open();
  EXPECT_EQ(nota.recordCount(), 0);

  nota.close();
  nota.open();  // SERIE goes as text; the database converts it
  ASSERT_EQ(nota.recordCount(), 1);
  EXPECT_EQ(nota.field("SERIE").readInteger(), 2);
  EXPECT_EQ(nota.field("STATUS").readText(), "NFE Autor");
  EXPECT_TRUE(nota.field("IDENTIFICACAO_XML").isNull());

  nota.edit();
  EXPECT_EQ(nota.state(), Dataset::State::Edit);
  nota.field("IDENTIFICACAO_XML").asText("NFe35240112345678000195550020000000101000000107");
  nota.field("NUMERO_LOTE_NFE").asText("1");
  nota.field("PROTOCOLO_ENVIO_NFE").asText("135240000000001 de 02/01/2024");
  nota.field("NUMERO_RECIBO_NFE").asText("351000000000001");
  nota.post();
  EXPECT_EQ(nota.state(), Dataset::State::Browse);
  db->commitRetaining();

  // Series 2 alone has changed, and its STATUS and TOTAL are as inserted because the modify
  // statement does not set them. The protocol is cut to 25 characters, which ends it just after
  // the month.
  EXPECT_EQ(
      rows(database(),
           "select serie, numero, status, total, identificacao_xml, numero_lote_nfe, "
           "protocolo_envio_nfe, numero_recibo_nfe from nota order by serie"),
      (Rows{{"1", "10", "NFE Autor", "99.9", kNull, kNull, kNull, kNull},
            {"2", "10", "NFE Autor", "99.9", "NFe35240112345678000195550020000000101000000107", "1",
             "135240000000001 de 02/01/", "351000000000001"}}));

  // No invoice with these parameters: nothing to edit.
  nota.close();
  // SERIE is not set again: parameters keep their values through a close, so this looks for series
  // 2, number 11.
  nota.setParam("NUMERO", 11);
  nota.open();
  EXPECT_EQ(nota.recordCount(), 0);
  try {
    nota.edit();
    FAIL() << "edited an empty result";
  } catch (const DatasetError& e) {
    EXPECT_EQ(std::string(e.what()), "qrnota: Cannot perform this operation on an empty dataset");
  }

  // A series that is no number: the database's own conversion error.
  nota.close();
  // The text is accepted here and fails at open, when the database tries to convert it for the
  // comparison.
  nota.setParam("SERIE", std::string("A"));
  try {
    nota.open();
    FAIL() << "the series 'A' was taken for a number";
  } catch (const fb::Error& e) {
    // Searches for a part of the message, since the database puts more text around it.
    EXPECT_NE(std::string(e.what()).find("conversion error from string \"A\""), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(nota.isOpen());
}

TEST_F(DatasetTest, CancelledEditLeavesTheRowAsItWas) {
  Dataset& nota = db->dataset("qrnota");
  nota.open();
  nota.append();
  nota.field("SERIE").asInteger(1);
  nota.field("NUMERO").asInteger(5);
  nota.post();
  // Closing makes the next open run the select with the new parameters. The row is not committed,
  // but the select runs in the same transaction and finds it.
  nota.close();
  nota.setParam("SERIE", 1);
  nota.setParam("NUMERO", 5);
  nota.open();
  nota.edit();
  nota.field("NUMERO_LOTE_NFE").asText("1");
  nota.cancel();
  // Cancel brings back the values the row was selected with, so the dropped text is gone while the
  // key still reads 5.
  EXPECT_TRUE(nota.field("NUMERO_LOTE_NFE").isNull());
  EXPECT_EQ(nota.field("NUMERO").readInteger(), 5);
  nota.post();  // nothing pending: nothing sent
  EXPECT_EQ(inTransaction("select numero_lote_nfe from nota"), (Rows{{kNull}}));
}

// A row known to exist, edited by its key without a select: the modify statement gets the key
// and the assigned columns, the row's other columns stay as stored.
TEST_F(DatasetTest, EditRowByItsKeyRunsTheModifyStatementWithoutASelect) {
  Dataset& nota = db->dataset("qrnota");
  try {
    nota.editRow({{"SERIE", 1}, {"NUMERO", 5}});
    FAIL() << "edited a closed dataset";
  } catch (const DatasetError& e) {
    EXPECT_EQ(std::string(e.what()), "qrnota: Cannot perform this operation on a closed dataset");
  }
  nota.open();
  for (int numero : {5, 6}) {
    nota.append();
    nota.field("SERIE").asInteger(1);
    nota.field("NUMERO").asInteger(numero);
    nota.field("STATUS").asText("Cancelada");
    nota.post();
  }
  nota.append();
  // Series 9 is missing from the final list: starting an edit drops an unfinished insert without
  // sending it.
  nota.field("SERIE").asInteger(9);  // pending when editRow comes: discarded

  nota.editRow({{"SERIE", 1}, {"NUMERO", 5}});
  EXPECT_EQ(nota.state(), Dataset::State::Edit);
  EXPECT_EQ(nota.field("NUMERO").readInteger(), 5);
  // The row does hold Cancelada, but nothing was fetched. After editRow a field reads as NULL
  // until it is assigned, so it says nothing about what is stored.
  EXPECT_TRUE(nota.field("STATUS").isNull());
  nota.field("IDENTIFICACAO_XML").asText("NFe5");
  nota.field("NUMERO_LOTE_NFE").asText("1");
  nota.field("PROTOCOLO_ENVIO_NFE").asText("");  // empty text: NULL
  nota.field("NUMERO_RECIBO_NFE").asText(std::string(30, '7'));
  nota.post();
  EXPECT_EQ(nota.state(), Dataset::State::Browse);

  // Cancelled: nothing sent, the key stays the current row.
  nota.editRow({{"serie", 1}, {"numero", 6}});
  nota.field("NUMERO_LOTE_NFE").asText("1");
  nota.cancel();
  EXPECT_EQ(nota.field("NUMERO").readInteger(), 6);
  EXPECT_TRUE(nota.field("NUMERO_LOTE_NFE").isNull());
  nota.post();

  // A key that names no row changes nothing.
  nota.editRow({{"SERIE", 2}, {"NUMERO", 5}});
  nota.field("NUMERO_LOTE_NFE").asText("1");
  nota.post();

  try {
    nota.editRow({{"SERIES", 1}});
    FAIL() << "an unknown key column was taken";
  } catch (const DatasetError& e) {
    EXPECT_EQ(std::string(e.what()), "qrnota: Field 'SERIES' not found");
  }
  // The key is refused before an edit begins, so a later post has nothing to send.
  EXPECT_EQ(nota.state(), Dataset::State::Browse);

  EXPECT_EQ(inTransaction("select serie, numero, status, identificacao_xml, numero_lote_nfe, "
                          "protocolo_envio_nfe, numero_recibo_nfe from nota order by numero"),
            (Rows{{"1", "5", "Cancelada", "NFe5", "1", kNull, std::string(25, '7')},
                  {"1", "6", "Cancelada", kNull, kNull, kNull, kNull}}));
}

// ---------------------------------------------------------------------------------------------
// Statement texts

TEST(TableDefinitions, StatementsKeepTheirExactText) {
  // Tabs, trailing blanks and line breaks count in these comparisons, so even a change of layout
  // in a statement has to be repeated here.
  EXPECT_EQ(tableDefinition("qrit_entrada").selectSql,
            "SELECT NUMERO, SEQ, PRODUTO, VALOR, IPI, BASE_IPI, VALOR_IPI, ICMS, BASE_ICMS, "
            "VALOR_ICMS,\n"
            "       SUBSTITUICAO, BASE_SUBSTITUICAO, VALOR_SUBSTITUICAO, TOTAL, DESCONTO, "
            "DESCONTO_TOTAL,\n"
            "       PRECO_COMPRA, QUANTIDADE\t\t\n"
            "FROM IT_ENTRADA");
  EXPECT_EQ(tableDefinition("qrproduto").selectSql,
            "SELECT CADASTRO, REFERENCIA, DESCRICAO, GRUPO, FORNECEDOR, UNIDADE,\n"
            " PRECO, ULTIMO_CUSTO, CUSTO_MEDIO, SALDO, TRIBUTO, ICMS, INATIVO,\n"
            " CODIGO_NCM, CONTROLA_ESTOQUE, ACERTO, EXPORTAR_BALANCA, PAGA_COMISSAO, EXPORTADO\n"
            "\n"
            "FROM PRODUTO");
  EXPECT_EQ(tableDefinition("qrpagar").insertSql,
            "INSERT INTO PAGAR\n"
            "(DOCUMENTO, FORNECEDOR, NUMERO, SERIE, SEQ, EMISSAO, VENCIMENTO, VALOR,\n"
            " DATA_PAGAMENTO, VALOR_PAGO, SALDO, REFERENCIA, SELECIONA_REGISTRO)\n"
            "VALUES\n"
            "(:DOCUMENTO, :FORNECEDOR, :NUMERO, :SERIE, :SEQ, :EMISSAO, :VENCIMENTO, :VALOR,\n"
            " :DATA_PAGAMENTO, :VALOR_PAGO, :SALDO, :REFERENCIA, :SELECIONA_REGISTRO)\n"
            "\n");
  EXPECT_EQ(tableDefinition("qrfiscal").insertSql,
            "INSERT INTO FISCAL\n"
            "(CAIXA, SERIE, NUMERO, CLIENTE, NOME_CLIENTE, \n"
            " DATA, JURO, DESCONTO, STATUS, TOTAL_PRODUTO, TOTAL)\n"
            "VALUES\n"
            "(:CAIXA, :SERIE, :NUMERO, :CLIENTE, :NOME_CLIENTE, \n"
            " :DATA, :JURO, :DESCONTO, :STATUS, :TOTAL_PRODUTO, :TOTAL)\n");
  EXPECT_EQ(tableDefinition("qrnota").modifySql,
            "UPDATE NOTA SET\n"
            "IDENTIFICACAO_XML = :IDENTIFICACAO_XML,\n"
            "NUMERO_LOTE_NFE = :NUMERO_LOTE_NFE,\n"
            "PROTOCOLO_ENVIO_NFE = :PROTOCOLO_ENVIO_NFE,\n"
            "NUMERO_RECIBO_NFE = :NUMERO_RECIBO_NFE\n"
            "WHERE NUMERO = :NUMERO\n"
            "  AND SERIE = :SERIE");
  // A table that is never updated through its dataset has an empty modify statement.
  EXPECT_EQ(tableDefinition("qrgrupo").modifySql, "");
}

TEST(TableDefinitions, ColumnsKindsWidthsAndRequiredFlags) {
  const std::vector<TableDef>& defs = tableDefinitions();
  std::vector<std::string> names;
  for (const TableDef& d : defs) names.push_back(d.dataset);
  // The order is checked along with the names, so a new table must be added here at the same place
  // as in the definitions.
  EXPECT_EQ(names, (std::vector<std::string>{"qrproduto", "qrgrupo", "qrsubgrupo", "qrfornecedor",
                                             "qrcliente", "qrtransportadora", "qrfiscal",
                                             "qrit_fiscal", "qrentrada", "qrit_entrada", "qrnota",
                                             "qrit_nota", "qrpagar"}));

  const TableDef& nota = tableDefinition("qrnota");
  ASSERT_EQ(nota.columns.size(), 33u);
  EXPECT_EQ(nota.columns.back().name, "NUMERO_RECIBO_NFE");
  EXPECT_EQ(nota.columns.back().width, 25);
  // The column is declared and can be read and edited, but a new invoice is inserted without it.
  EXPECT_EQ(nota.insertSql.find(":IDENTIFICACAO_XML"), std::string::npos);

  const TableDef& pagar = tableDefinition("qrpagar");
  std::vector<std::string> required;
  for (const ColumnDef& c : pagar.columns)
    if (c.required) required.push_back(c.name);
  // This is the column order, in which post looks for the first missing value.
  EXPECT_EQ(required,
            (std::vector<std::string>{"DOCUMENTO", "FORNECEDOR", "NUMERO", "SERIE", "SEQ"}));
  EXPECT_EQ(pagar.columns[0].kind, ColumnKind::Text);
  EXPECT_EQ(pagar.columns[0].width, 2);
  EXPECT_EQ(tableDefinition("qrcliente").columns.size(), 33u);
  EXPECT_EQ(tableDefinition("qrproduto").columns.size(), 19u);
  // An unknown dataset name throws a standard exception, not the DatasetError that an unknown
  // field gives.
  EXPECT_THROW(tableDefinition("qraux"), std::out_of_range);
}

}  // namespace
}  // namespace exporta
