/*
 * Tests the Firebird layer from the bottom up: rewriting named parameters, converting text to
 * Windows-1252, then attachments, transactions and statements against a real database. A statement
 * is prepared on an attachment and a transaction, filled by position or by name, and then executed
 * or read through a cursor. The fixture works on its own attachment, while committed() reads
 * through the suite's database, so a test can tell committed work from pending work. Server
 * messages are compared by fragments of their text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/firebird/firebird.h"
#include "platform/firebird/sql_params.h"
#include "platform/firebird/win1252.h"
#include "tests/support/saved_variable.h"
#include "tests/support/test_database.h"

namespace exporta::fb {
namespace {

using testing::DatabaseSuite;
using testing::Rows;
using testing::rows;

// ---------------------------------------------------------------------------------------------
// Named parameters

struct PositionalCase {
  std::string sql;
  std::string expectedSql;
  // One name for each question mark, in order and with repeats: X, Y, X when :X stands on both
  // sides of :Y. The spelling is kept as written.
  std::vector<std::string> expectedNames;
};

TEST(NamedParameters, BecomePositionalOutsideQuotesAndComments) {
  // Literals, quoted identifiers and both kinds of comment are copied untouched, and a doubled
  // quote does not end a literal. A colon with no name after it, as in 'a:', is plain text.
  const std::vector<PositionalCase> cases = {
      {"select * from t where a = :A", "select * from t where a = ?", {"A"}},
      {"insert into t (a, b) values (:A,:b_2)", "insert into t (a, b) values (?,?)", {"A", "b_2"}},
      {"update t set a = :X where b = :Y and c = :X",
       "update t set a = ? where b = ? and c = ?",
       {"X", "Y", "X"}},
      {"select ':NAO' from t where a = :SIM", "select ':NAO' from t where a = ?", {"SIM"}},
      {"select 'it''s :NAO' || :SIM from t", "select 'it''s :NAO' || ? from t", {"SIM"}},
      {"select \"col:NAO\" from t where a = :SIM",
       "select \"col:NAO\" from t where a = ?",
       {"SIM"}},
      {"select a -- :NAO\nfrom t where b = :SIM", "select a -- :NAO\nfrom t where b = ?", {"SIM"}},
      {"select a /* :NAO */ from t where b = :SIM",
       "select a /* :NAO */ from t where b = ?",
       {"SIM"}},
      {"select a from t where b = :A\n  AND c = :B",
       "select a from t where b = ?\n  AND c = ?",
       {"A", "B"}},
      {"select '10:30' from t", "select '10:30' from t", {}},
      {"select a: from t", "select a: from t", {}},
  };
  for (const auto& c : cases) {
    const PositionalSql out = toPositional(c.sql);
    EXPECT_EQ(out.sql, c.expectedSql) << c.sql;
    EXPECT_EQ(out.names, c.expectedNames) << c.sql;
  }
}

// Parameter names keep the case they were written in, so lookups have to ignore it. A name that
// merely begins with the other is no match.
TEST(NamedParameters, NamesCompareWithoutCase) {
  EXPECT_TRUE(sameName("cadastro", "CADASTRO"));
  EXPECT_TRUE(sameName("Nota_Entrada", "NOTA_ENTRADA"));
  EXPECT_FALSE(sameName("CADASTRO", "CADASTRO2"));
  EXPECT_FALSE(sameName("SERIE", "SERIF"));
}

// ---------------------------------------------------------------------------------------------
// Windows-1252 texts

TEST(Win1252, AccentedTextTakesOneBytePerCharacter) {
  const std::string text = "Açúcar São João ÿ € ‰ “x”";
  const std::string bytes = utf8ToWin1252(text);
  EXPECT_EQ(bytes.size(), win1252Length(text));
  // The literal is split because 'c' and 'a' are hexadecimal digits: joined on, they would be read
  // as part of the \xFA escape.
  EXPECT_EQ(bytes.substr(0, 6), std::string("A\xE7\xFA"
                                            "car"));
  // The search from byte 16, the ÿ, finds the space at 17, so the byte at 18 is tested. The cast
  // matters where char is signed, since 0x80 would then be negative.
  EXPECT_EQ(static_cast<unsigned char>(bytes[bytes.find(' ', 16) + 1]), 0x80);  // the euro sign
  EXPECT_EQ(win1252ToUtf8(bytes), text);
}

TEST(Win1252, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  // Includes bytes to which Windows-1252 assigns no character, such as 0x81; they must come back
  // unchanged as well. Zero is left out.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(utf8ToWin1252(win1252ToUtf8(all)), all);
}

TEST(Win1252, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  // One question mark per character, not per byte: the character between the letters takes three
  // bytes in UTF-8.
  EXPECT_EQ(utf8ToWin1252("a日b"), "a?b");
  EXPECT_EQ(utf8ToWin1252("x\xC3"), "x?");  // cut in the middle of a character
  EXPECT_EQ(utf8ToWin1252("\xFFz"), "?z");  // not UTF-8 at all
  // The length counts a character without a code as one, which matches the question mark that
  // replaces it.
  EXPECT_EQ(win1252Length("日本"), 2u);
}

// ---------------------------------------------------------------------------------------------
// Against a real database

class FirebirdLayer : public DatabaseSuite {
 protected:
  // Each test starts with a fresh attachment and an active transaction on the database the suite
  // shares.
  void SetUp() override {
    attachment = Attachment::attach(ConnectionSettings::fromEnvironment(database().path()));
    transaction.start(attachment);
  }
  // Some tests commit or detach by themselves, hence the two conditions. The rollback comes before
  // the detach, and both before the deletes, so that rows still pending in this transaction cannot
  // get in the way of the other connection.
  void TearDown() override {
    if (transaction.isActive()) transaction.rollback();
    if (attachment.isAttached()) attachment.detach();
    database().execute("delete from grupo");
    database().execute("delete from subgrupo");
    database().execute("delete from nota");
  }

  Rows committed(const std::string& sql) { return rows(database(), sql); }

  // Declared before the transaction so that it is destroyed after it.
  Attachment attachment;
  Transaction transaction;
};

TEST_F(FirebirdLayer, AttachAndDetach) {
  EXPECT_TRUE(attachment.isAttached());
  // Ends the transaction first, so that the attachment is detached with no work open on it.
  transaction.commit();
  EXPECT_FALSE(transaction.isActive());
  attachment.detach();
  EXPECT_FALSE(attachment.isAttached());
  attachment.detach();  // harmless the second time
  EXPECT_FALSE(attachment.isAttached());
}

TEST_F(FirebirdLayer, TransactionIsReadCommittedRecordVersionNoWait) {
  // Asks the server about the very transaction this query runs in, so the test sees the options
  // that took effect and not just those requested.
  Statement st(attachment, transaction,
               "select mon$isolation_mode, mon$lock_timeout, mon$read_only from mon$transactions "
               "where mon$transaction_id = current_transaction");
  st.openCursor(transaction);
  ASSERT_TRUE(st.fetch());
  EXPECT_EQ(st.getInt64(0), 2);  // read committed, record version
  EXPECT_EQ(st.getInt64(1), 0);  // no wait
  EXPECT_EQ(st.getInt64(2), 0);  // read-write
  st.closeCursor();
}

TEST_F(FirebirdLayer, ConnectionCharacterSetIsWin1252) {
  // The character set is read from the server's own record of this connection. Text travels in it
  // one byte per character, which the test of the 50 accented characters depends on.
  Statement st(attachment, transaction,
               "select rdb$character_set_name from mon$attachments a join rdb$character_sets c "
               "on c.rdb$character_set_id = a.mon$character_set_id "
               "where a.mon$attachment_id = current_connection");
  st.openCursor(transaction);
  ASSERT_TRUE(st.fetch());
  EXPECT_EQ(st.getText(0), "WIN1252");
}

TEST_F(FirebirdLayer, RepeatedNameFillsEveryPositionAndQuotedColonStaysText) {
  Statement insert(attachment, transaction,
                   "insert into subgrupo (grupo, cadastro, descricao) values (:N, :N, ':N fixo')");
  // The lower-case name finds both :N, at positions 0 and 1. The ':N fixo' in quotes adds no third
  // position.
  const std::vector<unsigned> positions = insert.positionsOf("n");
  ASSERT_EQ(positions, (std::vector<unsigned>{0, 1}));
  // Setting by position fills that one place, so both need a call; bindInt32 below does the same
  // with one call.
  for (unsigned p : positions) insert.setInt32(p, 7);
  insert.execute(transaction);
  insert.bindInt32("N", 8);  // by name: both positions again
  insert.execute(transaction);
  // An unknown name is an error and is not silently ignored.
  EXPECT_THROW(insert.bindInt32("M", 1), Error);
  transaction.commit();
  EXPECT_EQ(committed("select grupo, cadastro, descricao from subgrupo order by grupo"),
            (Rows{{"7", "7", ":N fixo"}, {"8", "8", ":N fixo"}}));
}

TEST_F(FirebirdLayer, NullsGoInAndComeOut) {
  Statement insert(attachment, transaction,
                   "insert into nota (serie, numero, emissao, natureza, icms, cliente) "
                   "values (:S, :N, :E, :NAT, :I, :C)");
  insert.bindInt32("S", 1);
  insert.bindInt32("N", 10);
  insert.bindTimestamp("E", {2024, 2, 29, 13, 45, 30, 250});
  insert.bindText("nat", "5.102");
  insert.bindDouble("I", 17.5);
  insert.bindInt32("C", 3);
  insert.execute(transaction);
  // The same statement again with every optional value NULL.
  insert.setInt32(1, 11);
  insert.bindNull("E");
  for (unsigned p = 3; p < 6; ++p) insert.setNull(p);
  insert.execute(transaction);

  Statement select(attachment, transaction,
                   "select numero, emissao, natureza, icms, cliente from nota order by numero");
  select.openCursor(transaction);
  ASSERT_TRUE(select.fetch());
  EXPECT_FALSE(select.isNull(1));
  EXPECT_EQ(select.getTimestamp(1), (Timestamp{2024, 2, 29, 13, 45, 30, 250}));
  EXPECT_EQ(select.getText(2), "5.102");
  EXPECT_DOUBLE_EQ(select.getDouble(3), 17.5);
  EXPECT_EQ(select.getInt64(4), 3);
  ASSERT_TRUE(select.fetch());
  EXPECT_EQ(select.getInt64(0), 11);
  for (unsigned c = 1; c < 5; ++c) EXPECT_TRUE(select.isNull(c)) << c;
  // After the second row fetch() reports the end by returning false, not by throwing.
  EXPECT_FALSE(select.fetch());
  select.closeCursor();
}

TEST_F(FirebirdLayer, AccentedTextFillsTheWholeWidth) {
  // GRUPO.DESCRICAO is 50 characters wide: 50 accented ones fit, stored one byte each.
  std::string fifty;
  // Each pass adds two characters of two UTF-8 bytes each, so the text is 100 bytes long before
  // conversion. Measured or sent as UTF-8 it would not fit.
  for (int i = 0; i < 25; ++i) fifty += "çÃ";
  Statement insert(attachment, transaction,
                   "insert into grupo (cadastro, descricao) values (:C, :D)");
  insert.setInt32(0, 1);
  insert.setText(1, fifty);
  insert.execute(transaction);
  transaction.commit();
  EXPECT_EQ(committed("select descricao, char_length(descricao), octet_length(descricao) "
                      "from grupo"),
            (Rows{{fifty, "50", "50"}}));
}

TEST_F(FirebirdLayer, TooLongTextGetsTheServersTruncationError) {
  std::string fiftyOne(51, 'x');
  Statement insert(attachment, transaction,
                   "insert into grupo (cadastro, descricao) values (:C, :D)");
  insert.setInt32(0, 1);
  // Stands outside the try: a text that is too long must be accepted here and refused by the
  // server on execution.
  insert.setText(1, fiftyOne);
  try {
    insert.execute(transaction);
    FAIL() << "a text longer than the column was accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("string right truncation"), std::string::npos) << e.what();
  }
}

TEST_F(FirebirdLayer, TextForANumberIsConvertedByTheServer) {
  // The one-row table makes the count 1 if the text equals 42 once converted, and 0 if not.
  Statement select(attachment, transaction, "select count(*) from rdb$database where 42 = :N");
  select.setText(0, "42");
  select.openCursor(transaction);
  ASSERT_TRUE(select.fetch());
  EXPECT_EQ(select.getInt64(0), 1);
  select.closeCursor();

  // The prepared statement is used again with a new value, which is possible because its cursor
  // was closed.
  select.setText(0, "4x");
  try {
    // The conversion error may come on opening or on the first fetch, so both calls are inside the
    // try.
    select.openCursor(transaction);
    select.fetch();
    FAIL() << "the server took '4x' for a number";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("conversion error from string \"4x\""), std::string::npos)
        << e.what();
  }
}

TEST_F(FirebirdLayer, ServerErrorsCarryTheServersText) {
  try {
    // Preparing happens in the constructor, so a missing table is reported before anything is
    // executed.
    Statement st(attachment, transaction, "select nada from tabela_inexistente");
    FAIL() << "prepared a select on a missing table";
  } catch (const Error& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("Table unknown"), std::string::npos) << text;
    EXPECT_NE(text.find("TABELA_INEXISTENTE"), std::string::npos) << text;
    EXPECT_NE(e.code(), 0);
  }

  Statement insert(attachment, transaction,
                   "insert into grupo (cadastro, descricao) values (:C, 'x')");
  insert.setInt32(0, 5);
  // Nothing is bound again between the two executions, so the second inserts code 5 once more and
  // breaks the key.
  insert.execute(transaction);
  try {
    insert.execute(transaction);
    FAIL() << "a duplicate key was accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("violation of PRIMARY or UNIQUE KEY constraint"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(FirebirdLayer, RetainingKeepsTheTransactionActive) {
  Statement insert(attachment, transaction,
                   "insert into grupo (cadastro, descricao) values (:C, :D)");
  insert.setInt32(0, 1);
  insert.setText(1, "desfeito");
  insert.execute(transaction);
  // Undoes the row with code 1 but leaves both the transaction and the prepared statement usable.
  transaction.rollbackRetaining();
  EXPECT_TRUE(transaction.isActive());

  insert.setInt32(0, 2);
  insert.setText(1, "gravado");
  insert.execute(transaction);
  transaction.commitRetaining();
  EXPECT_TRUE(transaction.isActive());
  // The other connection sees row 2 while this transaction is still active, and no trace of the
  // undone row 1.
  EXPECT_EQ(committed("select cadastro, descricao from grupo"), (Rows{{"2", "gravado"}}));

  // Still usable after both.
  insert.setInt32(0, 3);
  // Only the code was changed, so row 3 repeats the text 'gravado'.
  insert.execute(transaction);
  transaction.commit();
  EXPECT_EQ(committed("select cadastro from grupo order by cadastro"), (Rows{{"2"}, {"3"}}));
}

TEST_F(FirebirdLayer, ColumnsByNameAndType) {
  Statement st(attachment, transaction,
               "select cast(1 as smallint) pequeno, cast(2 as integer) inteiro, "
               "cast(3 as bigint) grande, cast(1.5 as float) simples, "
               "cast(2.5 as double precision) duplo, cast(3.25 as numeric(9,2)) fixo, "
               "cast('a' as char(3)) ch, cast('b' as varchar(3)) vc, date '2024-01-02' d, "
               "time '10:20:30' t, timestamp '2024-01-02 10:20:30' ts, "
               "cast(null as blob sub_type 1) memo, cast(null as blob) bin "
               "from rdb$database");
  // Unquoted aliases come back from the server in upper case. NUMERIC is reported as its own type,
  // although the server stores it as a scaled integer.
  const std::vector<std::pair<const char*, SqlType>> expected = {
      {"PEQUENO", SqlType::SmallInt}, {"INTEIRO", SqlType::Integer}, {"GRANDE", SqlType::BigInt},
      {"SIMPLES", SqlType::Float},    {"DUPLO", SqlType::Double},    {"FIXO", SqlType::Numeric},
      {"CH", SqlType::Char},          {"VC", SqlType::VarChar},      {"D", SqlType::Date},
      {"T", SqlType::Time},           {"TS", SqlType::Timestamp},    {"MEMO", SqlType::TextBlob},
      {"BIN", SqlType::Blob}};
  ASSERT_EQ(st.columnCount(), expected.size());
  for (unsigned i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(st.columnName(i), expected[i].first);
    EXPECT_EQ(st.columnType(i), expected[i].second) << expected[i].first;
  }
  // Indexes count from 0 and the search ignores case; an unknown name gives -1 and no exception.
  EXPECT_EQ(st.columnIndex("fixo"), 5);
  EXPECT_EQ(st.columnIndex("Ts"), 10);
  EXPECT_EQ(st.columnIndex("nenhuma"), -1);

  st.openCursor(transaction);
  ASSERT_TRUE(st.fetch());
  EXPECT_EQ(st.getInt64(0), 1);
  EXPECT_EQ(st.getInt64(2), 3);
  EXPECT_DOUBLE_EQ(st.getDouble(3), 1.5);
  EXPECT_DOUBLE_EQ(st.getDouble(5), 3.25);
  EXPECT_EQ(st.getText(6), "a");  // CHAR without its padding
  EXPECT_EQ(st.getTimestamp(8), (Timestamp{2024, 1, 2}));
  // A time without a date is given the day 1899-12-30, day zero of Delphi and OLE dates.
  EXPECT_EQ(st.getTimestamp(9), (Timestamp{1899, 12, 30, 10, 20, 30}));
  EXPECT_EQ(st.getTimestamp(10), (Timestamp{2024, 1, 2, 10, 20, 30}));
  EXPECT_TRUE(st.isNull(11));
  // Column 0 is a SMALLINT: getText does not turn numbers into text but throws.
  EXPECT_THROW(st.getText(0), Error);
  st.closeCursor();
  // The row stays readable after the cursor is closed.
  EXPECT_EQ(st.getText(7), "b");
}

TEST_F(FirebirdLayer, StatementOutlivingItsAttachmentFailsCleanly) {
  // Held by pointer so that the test can choose when it is destroyed, which is after the detach.
  auto st = std::make_unique<Statement>(attachment, transaction,
                                        "select cadastro from grupo where cadastro = :C");
  EXPECT_TRUE(st->isValid());
  transaction.commit();
  attachment.detach();
  EXPECT_FALSE(st->isValid());
  // Never started. Both calls below must end in an Error the caller can catch.
  Transaction other;
  EXPECT_THROW(st->execute(other), Error);
  EXPECT_THROW(st->openCursor(other), Error);
  st.reset();  // and lets go without touching the dead connection
}

TEST(FirebirdErrors, MissingDatabaseGivesTheClientLibrarysText) {
  // The folder is missing as well as the file, and the message must still name the full path.
  const std::string path =
      (std::filesystem::temp_directory_path() / "exporta-nao-existe" / "nada.fdb").string();
  try {
    Attachment::attach(ConnectionSettings::fromEnvironment(path));
    FAIL() << "attached to a missing file";
  } catch (const Error& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find(path), std::string::npos) << text;
    EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
  }
}

TEST(FirebirdErrors, CreatingOverAnExistingFileFails) {
  testing::TestDatabase db;
  try {
    Attachment::create(ConnectionSettings::fromEnvironment(db.path()));
    FAIL() << "created a database over an existing one";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(db.path()), std::string::npos) << e.what();
  }
  // The rows of the existing database are still there, so the refused creation did not overwrite
  // it.
  EXPECT_EQ(rows(db, "select count(*) from classificacao_fiscal"), (Rows{{"8"}}));
}

using exporta::testing::SavedVariable;

TEST(Credentials, ComeFromTheEnvironment) {
  SavedVariable user("ISC_USER"), password("ISC_PASSWORD");
  ::setenv("ISC_USER", "OPERADOR", 1);
  ::unsetenv("ISC_PASSWORD");
  ConnectionSettings s = ConnectionSettings::fromEnvironment("x.fdb");
  EXPECT_EQ(s.user, "OPERADOR");
  // An unset password stays without a value, which differs from an empty one.
  EXPECT_FALSE(s.password.has_value());
  ::setenv("ISC_PASSWORD", "segredo", 1);
  ::unsetenv("ISC_USER");
  // The environment is read again on each call. A missing user falls back to SYSDBA, whereas the
  // password has no default.
  s = ConnectionSettings::fromEnvironment("x.fdb");
  EXPECT_EQ(s.database, "x.fdb");
  EXPECT_EQ(s.user, "SYSDBA");
  EXPECT_EQ(s.password, "segredo");
}

}  // namespace
}  // namespace exporta::fb
