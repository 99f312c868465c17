/*
 * Checks how a TargetDatabase connects, holds its transaction and lets go of both, and how
 * datasets and prepared queries behave across that cycle. The fixture gives each test a fresh
 * object on the suite's database. Rows go in through the qrgrupo dataset, and a close, a commit or
 * a rollback then decides whether they stay. The outcome is read back from outside the object's
 * transaction, so a row shows there only once it has been committed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "export/target/target_database.h"
#include "platform/firebird/firebird.h"
#include "tests/support/test_database.h"

namespace exporta {
namespace {

using testing::DatabaseSuite;
using testing::Rows;
using testing::rows;

class TargetDatabaseTest : public DatabaseSuite {
 protected:
  void SetUp() override { db = std::make_unique<TargetDatabase>(regional, database().path()); }
  void TearDown() override {
    // The object goes first: the deletes run outside its transaction and could not see rows it
    // still held uncommitted.
    db.reset();
    database().execute("delete from grupo");
    database().execute("delete from produto");
  }

  // Reads through the suite's database, not through db, so pending work of db does not show; to
  // see that, a test has to query db itself.
  Rows committed(const std::string& sql) { return rows(database(), sql); }

  // Leaves the row posted but not committed. Some tests call this twice without a close between,
  // so open() also meets a dataset that is already open.
  void postGrupo(int cadastro, const std::string& descricao) {
    Dataset& grupo = db->dataset("qrgrupo");
    grupo.open();
    grupo.append();
    grupo.field("CADASTRO").asInteger(cadastro);
    grupo.field("DESCRICAO").asText(descricao);
    grupo.post();
  }

  RegionalSettings regional = RegionalSettings::brazilian();
  std::unique_ptr<TargetDatabase> db;
};

TEST_F(TargetDatabaseTest, ConnectsOnDemand) {
  EXPECT_EQ(db->databaseName(), database().path());
  EXPECT_FALSE(db->isConnected());
  EXPECT_FALSE(db->inTransaction());

  db->dataset("qrgrupo").open();
  EXPECT_TRUE(db->isConnected());
  EXPECT_TRUE(db->inTransaction());
}

TEST_F(TargetDatabaseTest, StatementsConnectOnDemandToo) {
  db->execute("delete from grupo");
  EXPECT_TRUE(db->isConnected());
  EXPECT_TRUE(db->inTransaction());
}

TEST_F(TargetDatabaseTest, OpenAttachesWithoutStartingTheTransaction) {
  db->open();
  EXPECT_TRUE(db->isConnected());
  EXPECT_FALSE(db->inTransaction());
  db->startTransaction();
  EXPECT_TRUE(db->inTransaction());
}

TEST_F(TargetDatabaseTest, CloseCommitsAndClosesTheDatasets) {
  postGrupo(1, "FERRAGENS");
  // The row is posted, yet still 0 from outside: it is the close below that commits it.
  EXPECT_EQ(committed("select count(*) from grupo"), (Rows{{"0"}}));
  db->close();
  EXPECT_FALSE(db->isConnected());
  EXPECT_FALSE(db->inTransaction());
  EXPECT_FALSE(db->dataset("qrgrupo").isOpen());
  EXPECT_EQ(committed("select cadastro, descricao from grupo"), (Rows{{"1", "FERRAGENS"}}));

  // The next user connects again.
  postGrupo(2, "TINTAS");
  EXPECT_TRUE(db->isConnected());
  db->commitRetaining();
  EXPECT_EQ(committed("select count(*) from grupo"), (Rows{{"2"}}));
}

TEST_F(TargetDatabaseTest, CloseSequenceRollsBackWhatIsNotCommitted) {
  postGrupo(1, "COMMITTED");
  db->commitRetaining();
  postGrupo(2, "PENDING");
  Dataset& produto = db->dataset("qrproduto");
  produto.open();
  // Left in the middle of an append, with no post: closeSequence has to drop this half-filled
  // record as well, and leave the dataset closed and back in Browse.
  produto.append();
  produto.field("CADASTRO").asInteger(10);

  db->closeSequence();
  EXPECT_FALSE(db->isConnected());
  EXPECT_FALSE(db->inTransaction());
  EXPECT_FALSE(produto.isOpen());
  EXPECT_EQ(produto.state(), Dataset::State::Browse);
  // Row 1 was committed before the sequence; row 2 was only posted, so the rollback takes it away.
  EXPECT_EQ(committed("select cadastro from grupo"), (Rows{{"1"}}));
  EXPECT_EQ(committed("select count(*) from produto"), (Rows{{"0"}}));

  db->closeSequence();  // again: nothing left to do
  EXPECT_FALSE(db->isConnected());
}

TEST_F(TargetDatabaseTest, CloseSequenceOnALostConnectionReportsItAndLetsGoOfIt) {
  postGrupo(1, "PENDING");
  // Asked through db itself, so the id is that of the attachment under test and not of the one
  // that deletes it.
  const std::string id = rows(*db, "select current_connection from rdb$database")[0][0];
  // Another attachment ends this one, as a server shutdown or an administrator would.
  database().execute("delete from mon$attachments where mon$attachment_id = " + id);

  try {
    // The rollback needs the server, so it fails and the error reaches the caller. The connection
    // is dropped all the same, which is why a second call finds nothing to do and does not throw.
    db->closeSequence();
    ADD_FAILURE() << "a rollback on a lost connection succeeded";
  } catch (const fb::Error& e) {
    EXPECT_NE(std::string(e.what()).find("shutdown"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(db->isConnected());
  EXPECT_FALSE(db->inTransaction());
  EXPECT_NO_THROW(db->closeSequence());
  EXPECT_EQ(committed("select count(*) from grupo"), (Rows{{"0"}}));

  // The next user connects again.
  postGrupo(2, "AGAIN");
  db->commitRetaining();
  EXPECT_EQ(committed("select cadastro from grupo"), (Rows{{"2"}}));
}

TEST_F(TargetDatabaseTest, ClosingWhatWasNeverOpenIsHarmless) {
  // Nothing can be attached at this path, so an attempt to connect merely in order to close would
  // throw here.
  TargetDatabase nowhere(regional, "/nonexistent/folder/base.fdb");
  EXPECT_NO_THROW(nowhere.closeSequence());
  EXPECT_NO_THROW(nowhere.close());
  EXPECT_NO_THROW(nowhere.closeSequence());
  EXPECT_FALSE(nowhere.isConnected());
}

TEST_F(TargetDatabaseTest, MissingDatabaseGivesTheClientLibrarysText) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "exporta-sem-base" / "base.fdb").string();
  TargetDatabase missing(regional, path);
  try {
    missing.dataset("qrgrupo").open();
    FAIL() << "opened a dataset on a missing database";
  } catch (const fb::Error& e) {
    EXPECT_EQ(e.engineText(), "I/O error during \"open\" operation for file \"" + path +
                                  "\"\n-Error while trying to open file\n"
                                  "-No such file or directory");
    // The library's text first, whole, then what it means.
    EXPECT_EQ(std::string(e.what()), e.engineText() + ".\n" + e.help());
    // rfind with position 0 can match only at the start, so a result of 0 means that the help
    // begins with this sentence.
    EXPECT_EQ(e.help().rfind("O arquivo da base não foi encontrado", 0), 0u) << e.help();
  }
  EXPECT_FALSE(missing.isConnected());
  EXPECT_FALSE(missing.dataset("qrgrupo").isOpen());
}

TEST_F(TargetDatabaseTest, ConnectsToTheNewPathAfterAClose) {
  testing::TestDatabase other;
  postGrupo(1, "PRIMEIRA");
  db->close();
  // Set while closed; the next use of a dataset attaches to the new path, so row 1 stays in the
  // first database and row 2 lands in the other.
  db->setDatabaseName(other.path());
  postGrupo(2, "SEGUNDA");
  db->close();
  EXPECT_EQ(committed("select cadastro from grupo"), (Rows{{"1"}}));
  EXPECT_EQ(rows(other, "select cadastro from grupo"), (Rows{{"2"}}));
}

TEST_F(TargetDatabaseTest, QueriesBindByNameAndReadTheFirstRow) {
  postGrupo(7, "ELÉTRICA");
  postGrupo(8, "HIDRÁULICA");
  // Uncommitted rows are visible: the same transaction.
  auto query = db->prepare(
      "select cadastro, descricao from grupo where descricao = :D or cadastro = :C "
      "order by cadastro");
  // Parameter names match whatever their case: "d" fills :D.
  query->bind("d", Value(std::string("HIDRÁULICA")));
  // A null equals nothing in SQL, so cadastro = :C picks no row and only the description finds row
  // 8.
  query->bind("C", Value(std::monostate{}));
  ASSERT_TRUE(query->open());
  EXPECT_EQ(query->column("cadastro"), Value(8));
  EXPECT_EQ(query->column("Descricao"), Value(std::string("HIDRÁULICA")));
  try {
    query->column("nome");
    FAIL() << "found a column the query does not return";
  } catch (const DatasetError& e) {
    EXPECT_EQ(std::string(e.what()), "qraux: Field 'nome' not found");
  }
  EXPECT_THROW(query->bind("X", Value(1)), fb::Error);

  // The same statement is bound and opened again without a new prepare. Now the description
  // matches nothing and C = 7 finds the row.
  query->bind("D", Value(std::string("NENHUMA")));
  query->bind("C", Value(7));
  ASSERT_TRUE(query->open());
  EXPECT_EQ(query->column("CADASTRO"), Value(7));

  query->bind("C", Value(99));
  EXPECT_FALSE(query->open());
  // With no row found the columns read as null; the 7 of the previous run must not linger.
  EXPECT_EQ(query->column("CADASTRO"), Value(std::monostate{}));

  auto max = db->prepare("select max(cadastro) maior, count(*) quantos from grupo");
  ASSERT_TRUE(max->open());
  EXPECT_EQ(max->column("MAIOR"), Value(8));
  EXPECT_EQ(max->column("QUANTOS"), Value(2));
}

// Name lookups read stored texts as the database compares them: the connection's code page,
// unconverted.
TEST_F(TargetDatabaseTest, StoredTextsComeInTheConnectionsCodePage) {
  postGrupo(8, "HIDRÁULICA ");
  auto query = db->prepare(
      "select descricao texto, cast(descricao as char(14)) fixo, "
      "cast(null as varchar(5)) nada from grupo");
  ASSERT_TRUE(query->open());
  // Á is the single byte C1 here, not the two bytes of UTF-8. The trailing blank was stored in the
  // text, so it stays.
  EXPECT_EQ(query->storedText("TEXTO"), std::optional<std::string_view>("HIDR\xC1ULICA "));
  // The cast to char(14) pads the text with blanks; the padding is gone from what storedText
  // returns, along with the stored blank.
  EXPECT_EQ(query->storedText("fixo"), std::optional<std::string_view>("HIDR\xC1ULICA"));
  EXPECT_EQ(query->storedText("nada"), std::nullopt);
  EXPECT_THROW(query->storedText("nome"), DatasetError);
}

TEST_F(TargetDatabaseTest, QueriesExecuteCommandsOnTheSameTransaction) {
  postGrupo(1, "A");
  postGrupo(2, "B");
  db->commitRetaining();
  auto remove = db->prepare("delete from grupo where cadastro = :C");
  remove->bind("C", Value(1));
  remove->execute();
  // Still 2 from outside: the delete is pending in db's transaction, where the rollback below
  // undoes it. The prepared statement stays usable after that rollback.
  EXPECT_EQ(committed("select count(*) from grupo"), (Rows{{"2"}}));
  db->rollbackRetaining();
  EXPECT_TRUE(db->inTransaction());
  remove->bind("C", Value(2));
  remove->execute();
  db->commitRetaining();
  // Row 1 is back through the rollback, and only the second delete, of row 2, was committed.
  EXPECT_EQ(committed("select cadastro from grupo"), (Rows{{"1"}}));
}

TEST_F(TargetDatabaseTest, QueryOutlivingItsConnectionFailsCleanly) {
  auto query = db->prepare("select cadastro from grupo where cadastro = :C");
  query->bind("C", Value(1));
  db->close();
  try {
    query->open();
    FAIL() << "ran a statement of a closed connection";
  } catch (const fb::Error& e) {
    EXPECT_EQ(std::string(e.what()), "Comando preparado numa conexão que já foi fechada");
  }
  db->ensureConnected();  // a new connection does not revive it
  EXPECT_THROW(query->execute(), fb::Error);

  auto survivor = db->prepare("delete from grupo");
  // The query now outlives the database object itself: executing it must throw, and destroying it
  // afterwards must not need the object.
  db.reset();  // the database object goes first
  EXPECT_THROW(survivor->execute(), fb::Error);
  survivor.reset();
}

TEST_F(TargetDatabaseTest, UnknownDatasetIsAnError) {
  EXPECT_THROW(db->dataset("qrinexistente"), std::out_of_range);
  // Lookup ignores case, and name() gives the dataset's own spelling, not the one asked for.
  EXPECT_EQ(db->dataset("QRNOTA").name(), "qrnota");
}

}  // namespace
}  // namespace exporta
