#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "export/exporters.h"
#include "export/run/run_checks.h"
#include "export/run/run_frame.h"
#include "export/run/run_report.h"
#include "export/target/table_definitions.h"
#include "export/target/target_database.h"
#include "platform/firebird/sql_params.h"
#include "source/grid.h"
#include "source/loader.h"
#include "tests/core/reader_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/recording_ui.h"
#include "tests/support/test_database.h"
#include "tools/dbf/dbf_writer.h"
#include "tools/generator/sample_data.h"

namespace exporta {
namespace {

using testing::DatabaseSuite;
using testing::RecordingUi;
using tools::DbfField;
using tools::DbfWriter;

// A legacy file of one character column; "" rows are the ones a key test passes over.
void writeTable(const std::string& path, const std::vector<std::string>& values) {
  DbfWriter writer({DbfField{"DESCRICAO", 'C', 60, 0}});
  for (const auto& v : values) writer.addRecord({v});
  writer.save(path);
}

class RunFrame : public DatabaseSuite {
 protected:
  void SetUp() override {
    folder =
        database().folder() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(folder);
  }

  // An export that writes nothing: only the frame's walk, cadence and commits run.
  Exporter walkOnly(double factor, bool counted) {
    Exporter e;
    e.name = "teste";
    e.legacyFile = "TESTE.DBF";
    e.progressMessage = "Abrindo...";
    e.progressStepMessage = "Andando...";
    e.progressFactor = factor;
    e.skippedRowsCounted = counted;
    e.keyTest = [](const RowContext& r) { return !r.col(0).trim().empty(); };
    e.beginRun = [this](RowContext&) -> RowBody {
      return [this](RowContext& r) { visited.push_back(r.row()); };
    };
    return e;
  }

  RunSummary run(const Exporter& e) {
    TargetDatabase db(regional, database().path());
    RunEnvironment env{db, grid, regional, ui, folder};
    return runExport(e, env);
  }

  const RegionalSettings regional = RegionalSettings::brazilian();
  std::string folder;
  Grid grid;
  RecordingUi ui;
  std::vector<int> visited;
};

std::vector<int> positions(const RecordingUi::Window& w) {
  std::vector<int> p;
  for (const auto& s : w.steps) p.push_back(s.position);
  return p;
}

TEST_F(RunFrame, ThousandRowsAdvanceByElevenAfterTheTwelfth) {
  // Row count 1000: the header and 999 records; threshold 10.
  writeTable(folder + "/TESTE.DBF", std::vector<std::string>(999, "x"));
  const RunSummary s = run(walkOnly(0.01, false));

  ASSERT_EQ(ui.windows.size(), 1u);
  const auto& w = *ui.windows[0];
  EXPECT_EQ(w.message, "Abrindo...");
  EXPECT_EQ(w.maximum, 1000);
  ASSERT_GE(w.steps.size(), 3u);
  EXPECT_EQ(w.steps[0].position, 11);
  EXPECT_EQ(w.steps[0].message, "Andando...");
  EXPECT_EQ(w.steps[1].position, 22);
  EXPECT_EQ(w.steps[2].position, 33);
  // Steps after rows 12, 23, ..., 991: 90 of them; the counter left over is never added.
  EXPECT_EQ(w.steps.size(), 90u);
  EXPECT_EQ(w.steps.back().position, 990);
  EXPECT_TRUE(w.finished);
  EXPECT_EQ(s.rowsRead, 999);
  EXPECT_EQ(s.rowsWritten, 999);
  EXPECT_EQ(visited.front(), 1);
  EXPECT_EQ(visited.back(), 999);  // the last grid row is exported, never past it
}

TEST_F(RunFrame, HundredFiftyRowsAdvanceByTwoFromTheThirdRow) {
  writeTable(folder + "/TESTE.DBF", std::vector<std::string>(149, "x"));
  run(walkOnly(0.01, false));
  const auto p = positions(*ui.windows[0]);
  ASSERT_GE(p.size(), 3u);
  EXPECT_EQ((std::vector<int>(p.begin(), p.begin() + 3)), (std::vector<int>{2, 4, 6}));
  // Steps after exported rows 3, 5, ..., 149.
  EXPECT_EQ(p.size(), 74u);
}

TEST_F(RunFrame, SkippedRowsMoveTheCounterOnlyWhenCounted) {
  // Row count 100 at 0.05 (threshold 5); rows 2 to 7 are blank.
  std::vector<std::string> values(99, "x");
  for (int row = 2; row <= 7; ++row) values[row - 1] = "   ";

  writeTable(folder + "/TESTE.DBF", values);
  ui.windows.clear();
  const RunSummary counted = run(walkOnly(0.05, true));
  // Rows 1..6 counted by row 7; the first exported row from then on (8) advances by 7.
  ASSERT_FALSE(ui.windows[0]->steps.empty());
  EXPECT_EQ(ui.windows[0]->steps[0].position, 7);
  EXPECT_EQ(counted.rowsSkipped, 6);
  EXPECT_EQ(counted.rowsWritten, 93);

  ui.windows.clear();
  run(walkOnly(0.05, false));
  // Only exported rows count: 1, 8, 9, 10, 11, 12 make six by row 13.
  ASSERT_FALSE(ui.windows[0]->steps.empty());
  EXPECT_EQ(ui.windows[0]->steps[0].position, 6);
}

TEST_F(RunFrame, HeaderOnlyFileShowsAndClosesTheWindowAndWritesNothing) {
  writeTable(folder + "/TESTE.DBF", {});
  const RunSummary s = run(walkOnly(0.01, false));
  ASSERT_EQ(ui.windows.size(), 1u);
  EXPECT_TRUE(ui.windows[0]->steps.empty());
  EXPECT_TRUE(ui.windows[0]->finished);
  EXPECT_EQ(s.rowsRead, 0);
  EXPECT_TRUE(visited.empty());
}

// The rows an earlier run wrote stay: a file that does not load must not empty the tables and
// pass for a run that found nothing to export.
TEST_F(RunFrame, AFileThatDoesNotLoadEndsTheRunBeforeAnyTableIsEmptied) {
  writeTable(folder + "/OUTRO.DBF", {"a", "b", "c"});
  Exporter other = walkOnly(0.01, false);
  other.legacyFile = "OUTRO.DBF";
  run(other);
  ASSERT_EQ(visited.size(), 3u);
  visited.clear();
  ui.windows.clear();
  database().execute("delete from grupo");
  database().execute("insert into grupo (CADASTRO, DESCRICAO) values (1, 'DA VEZ ANTERIOR')");

  std::filesystem::create_directories(folder + "/PASTA.DBF");
  fixtures::writeFile(folder + "/LIXO.DBF", "isto não é uma tabela");
  for (const std::string name : {"NAOEXISTE.DBF", "PASTA.DBF", "LIXO.DBF"}) {
    SCOPED_TRACE(name);
    Exporter failing = walkOnly(0.01, false);
    failing.legacyFile = name;
    failing.datasets = {"qrgrupo"};
    failing.tablesEmptied = {"grupo"};
    try {
      run(failing);
      ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
      EXPECT_NE(std::string(e.what()).find("'" + folder + "/" + name + "'"), std::string::npos)
          << e.what();
      EXPECT_EQ(e.place().file, name);
      EXPECT_EQ(e.place().record, 0u);
    }
    EXPECT_TRUE(visited.empty());
    EXPECT_TRUE(ui.windows.empty());  // it ended before the progress window
    EXPECT_EQ(testing::rows(database(), "select DESCRICAO from grupo"),
              (testing::Rows{{"DA VEZ ANTERIOR"}}));
    EXPECT_EQ(grid.rowCount(), 4);  // the grid keeps what it showed
  }

  // A file without records is no failure: its tables are emptied.
  writeTable(folder + "/VAZIO.DBF", {});
  Exporter empty = walkOnly(0.01, false);
  empty.legacyFile = "VAZIO.DBF";
  empty.datasets = {"qrgrupo"};
  empty.tablesEmptied = {"grupo"};
  run(empty);
  EXPECT_EQ(testing::rows(database(), "select count(*) from grupo"), (testing::Rows{{"0"}}));
}

TEST_F(RunFrame, TheLegacyFileIsFoundWhateverTheCaseOfItsName) {
  writeTable(folder + "/teste.dbf", {"a", "b"});
  EXPECT_EQ(run(walkOnly(0.01, false)).rowsWritten, 2);  // asks for TESTE.DBF
  writeTable(folder + "/TESTE.DBF", {"a", "b", "c"});
  EXPECT_EQ(run(walkOnly(0.01, false)).rowsWritten, 3);  // the exact name wins
}

TEST_F(RunFrame, AnErrorLeavesTheProgressWindowOnScreen) {
  writeTable(folder + "/TESTE.DBF", {"a", "b", "c"});
  Exporter failing = walkOnly(0.01, false);
  failing.beginRun = [](RowContext&) -> RowBody {
    return [](RowContext& r) {
      if (r.row() == 2) r.col(0).toInt();
    };
  };
  try {
    run(failing);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "'b' is not a valid integer value");
  }
  ASSERT_EQ(ui.windows.size(), 1u);
  EXPECT_FALSE(ui.windows[0]->finished);
}

TEST_F(RunFrame, ADroppedDuplicateStoresNothingAndStillMovesTheProgress) {
  // Row count 21 at 0.05 (threshold 1.05): the gauge moves after every second counted row.
  writeTable(folder + "/TESTE.DBF", std::vector<std::string>(20, "x"));
  Exporter e = walkOnly(0.05, false);
  e.datasets = {"qrgrupo"};
  e.tablesEmptied = {"grupo"};
  e.beginRun = [](RowContext& run) -> RowBody {
    Dataset& grupo = run.dataset("qrgrupo");
    return [&grupo](RowContext& r) {
      grupo.append();
      grupo.field("CADASTRO").asInteger(r.row());
      grupo.field("DESCRICAO").asText("G");
      if (r.row() % 2 == 0) return r.dropAsDuplicate();
      grupo.post();
    };
  };
  const RunSummary s = run(e);
  EXPECT_EQ(s.rowsWritten, 10);
  EXPECT_EQ(s.rowsDuplicate, 10);
  EXPECT_EQ(ui.windows[0]->steps.size(), 9u);  // as if all twenty were written

  EXPECT_EQ(testing::rows(database(), "select count(*), sum(mod(cadastro, 2)) from grupo"),
            (testing::Rows{{"10", "10"}}));
}

// Commits every few rows: the rows before a failing one are kept, nothing of it is.
struct FailureCase {
  const char* name;
  int rowsPerCommit;
  bool databaseRefuses;  // else a conversion error between the group and its subgroup
  friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
};

class BatchCommits : public RunFrame, public ::testing::WithParamInterface<FailureCase> {
 protected:
  // Each row writes its group, then its subgroup; "BOOM" fails between or at the second.
  Exporter groupsAndSubgroups() {
    Exporter e = walkOnly(0.05, false);
    e.datasets = {"qrgrupo", "qrsubgrupo"};
    e.tablesEmptied = {"grupo", "subgrupo"};
    e.beginRun = [this](RowContext& run) -> RowBody {
      Dataset& grupo = run.dataset("qrgrupo");
      Dataset& subgrupo = run.dataset("qrsubgrupo");
      return [this, &grupo, &subgrupo](RowContext& r) {
        grupo.append();
        grupo.field("CADASTRO").asInteger(r.row());
        grupo.field("DESCRICAO").asText(r.col(0));
        grupo.post();
        if (r.col(0) == "BOOM" && !GetParam().databaseRefuses) r.col(0).toInt();
        subgrupo.append();
        subgrupo.field("GRUPO").asInteger(r.row());
        subgrupo.field("CADASTRO").asInteger(r.row());
        subgrupo.field("DESCRICAO").asText(r.col(0));
        subgrupo.post();
      };
    };
    return e;
  }

  testing::Rows committed(const char* table) {
    return testing::rows(database(),
                         std::string("select count(*), coalesce(max(cadastro), 0) from ") + table);
  }
};

TEST_P(BatchCommits, AFailingRowLeavesExactlyTheRowsBeforeIt) {
  const FailureCase c = GetParam();
  if (c.databaseRefuses)
    database().execute(
        "alter table SUBGRUPO add constraint SUBGRUPO_SEM_BOOM check (DESCRICAO <> 'BOOM')");
  writeTable(folder + "/TESTE.DBF", {"A", "B", "C", "D", "E", "BOOM", "G", "H"});

  TargetDatabase db(regional, database().path());
  RunEnvironment env{db, grid, regional, ui, folder};
  env.rowsPerCommit = c.rowsPerCommit;
  EXPECT_ANY_THROW(runExport(groupsAndSubgroups(), env));
  EXPECT_FALSE(ui.windows.back()->finished);

  // Committed at once, before anything else happens on the connection.
  EXPECT_EQ(committed("grupo"), (testing::Rows{{"5", "5"}}));
  EXPECT_EQ(committed("subgrupo"), (testing::Rows{{"5", "5"}}));
  // A later commit on the same transaction does not bring the failed row's group back.
  db.commitRetaining();
  EXPECT_EQ(committed("grupo"), (testing::Rows{{"5", "5"}}));

  if (c.databaseRefuses)
    database().execute("alter table SUBGRUPO drop constraint SUBGRUPO_SEM_BOOM");
  else
    writeTable(folder + "/TESTE.DBF", {"A", "B", "C", "D", "E", "F", "G", "H"});
  // Running the export again on the same connection redoes it whole.
  const RunSummary s = runExport(groupsAndSubgroups(), env);
  EXPECT_EQ(s.rowsWritten, 8);
  db.close();
  EXPECT_EQ(committed("grupo"), (testing::Rows{{"8", "8"}}));
  EXPECT_EQ(committed("subgrupo"), (testing::Rows{{"8", "8"}}));
}

INSTANTIATE_TEST_SUITE_P(Sizes, BatchCommits,
                         ::testing::Values(FailureCase{"EveryRowConversion", 1, false},
                                           FailureCase{"EveryRowDatabase", 1, true},
                                           FailureCase{"MidBatchConversion", 4, false},
                                           FailureCase{"MidBatchDatabase", 4, true},
                                           FailureCase{"FirstOfABatch", 5, true},
                                           FailureCase{"BeforeTheFirstCommit", 100, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A batched row that writes once is not marked: its write waits for the row's end, and a read
// of the row's own table runs it first. Wherever such a row fails, nothing of it stays, and
// the error names the same place as without a batch.
TEST_F(RunFrame, ABatchedRowThatWritesOnceLeavesNothingOfItselfWhereverItFails) {
  enum class Failure { Refused, AfterItsWrite, AfterAReadOfItsWrite };
  struct Case {
    const char* name;
    Failure failure;
    // The place's column, table and field; the file and the record are the same in every case.
    int column;
    std::string table, field;
  };
  const Case cases[] = {
      // The CHECK names the field it reads, and the cell that field got.
      {"refused by the database", Failure::Refused, 0, "GRUPO", "DESCRICAO"},
      {"conversion after its write", Failure::AfterItsWrite, 0, "GRUPO", "CADASTRO"},
      {"conversion after reading its write", Failure::AfterAReadOfItsWrite, 0, "GRUPO", "CADASTRO"},
  };
  std::vector<std::string> ownRowSeen;
  Failure failure{};
  Exporter e = walkOnly(0.05, false);
  e.datasets = {"qrgrupo"};
  e.tablesEmptied = {"grupo"};
  e.beginRun = [&](RowContext& run) -> RowBody {
    Dataset& grupo = run.dataset("qrgrupo");
    return [&](RowContext& r) {
      grupo.append();
      grupo.field("CADASTRO").asInteger(r.row());
      grupo.field("DESCRICAO").asText(r.col(0));
      grupo.post();
      // The row goes on elsewhere: a write refused at the row's end is still reported at
      // the write.
      grupo.field("CADASTRO");
      r.col(3);
      if (failure == Failure::AfterAReadOfItsWrite) {
        auto query =
            r.environment().db.prepare("select count(*) n from grupo where cadastro = :cadastro");
        query->bind("cadastro", r.row());
        query->open();
        ownRowSeen.push_back(std::to_string(std::get<std::int32_t>(query->column("n"))));
      }
      if (failure != Failure::Refused && r.col(0) == "BOOM") r.col(0).toInt();
    };
  };
  const std::vector<std::string> values = {"A", "B", "C", "D", "E", "BOOM", "G", "H"};
  writeTable(folder + "/TESTE.DBF", values);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    failure = c.failure;
    if (failure == Failure::Refused)
      database().execute(
          "alter table GRUPO add constraint GRUPO_SEM_BOOM check (DESCRICAO <> 'BOOM')");
    for (const int rowsPerCommit : {1, 4, 100}) {
      SCOPED_TRACE(rowsPerCommit);
      ownRowSeen.clear();
      TargetDatabase db(regional, database().path());
      RunEnvironment env{db, grid, regional, ui, folder};
      env.rowsPerCommit = rowsPerCommit;
      try {
        runExport(e, env);
        ADD_FAILURE() << "no error";
      } catch (const RunError& error) {
        const ErrorPlace& place = error.place();
        EXPECT_EQ(place.record, 6u);
        EXPECT_EQ(place.column, c.column);
        EXPECT_EQ(place.cell, "BOOM");
        EXPECT_EQ(place.table, c.table);
        EXPECT_EQ(place.field, c.field);
      }
      EXPECT_EQ(testing::rows(database(), "select count(*), max(cadastro) from grupo"),
                (testing::Rows{{"5", "5"}}));
      // A later commit on the same transaction does not bring the failed row back.
      db.commitRetaining();
      EXPECT_EQ(testing::rows(database(), "select count(*), max(cadastro) from grupo"),
                (testing::Rows{{"5", "5"}}));
      if (failure == Failure::AfterAReadOfItsWrite) {
        EXPECT_EQ(ownRowSeen, std::vector<std::string>(6, "1"));
      }
    }
    if (failure == Failure::Refused)
      database().execute("alter table GRUPO drop constraint GRUPO_SEM_BOOM");
  }
}

TEST_F(RunFrame, BatchesCommitAtTheirBoundaryAndTheRestAtTheEnd) {
  struct Case {
    int rowsPerCommit;
    // Groups committed as each row starts, seen from another connection: what a run killed
    // there would keep. A batch empties the table with its first commit, so until then the
    // earlier run's three rows stay.
    std::vector<std::string> committedBefore;
  };
  // Row 3 is dropped as a duplicate: it is not written and does not fill a batch.
  const Case cases[] = {{1, {"0", "1", "2", "2", "3", "4", "5", "6", "7", "8"}},
                        {4, {"3", "3", "3", "3", "3", "4", "4", "4", "4", "8"}}};
  std::vector<std::string> seen;
  Exporter e = walkOnly(0.05, false);
  e.datasets = {"qrgrupo"};
  e.tablesEmptied = {"grupo"};
  e.beginRun = [&seen](RowContext& run) -> RowBody {
    Dataset& grupo = run.dataset("qrgrupo");
    return [&seen, &grupo](RowContext& r) {
      seen.push_back(testing::rows(database(), "select count(*) from grupo")[0][0]);
      grupo.append();
      grupo.field("CADASTRO").asInteger(r.row());
      grupo.field("DESCRICAO").asText(r.col(0));
      if (r.col(0) == "DUP") return r.dropAsDuplicate();
      grupo.post();
    };
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rowsPerCommit);
    database().execute("delete from grupo");
    for (const char* code : {"101", "102", "103"})
      database().execute(std::string("insert into grupo values (") + code + ", 'ANTES')");
    writeTable(folder + "/TESTE.DBF", {"A", "B", "DUP", "D", "E", "F", "G", "H", "I", "J"});
    seen.clear();
    TargetDatabase db(regional, database().path());
    RunEnvironment env{db, grid, regional, ui, folder};
    env.rowsPerCommit = c.rowsPerCommit;
    const RunSummary s = runExport(e, env);
    EXPECT_EQ(seen, c.committedBefore);
    EXPECT_EQ(s.rowsWritten, 9);
    // The last, short batch is committed by the run itself: nothing waits for a close.
    EXPECT_EQ(testing::rows(database(), "select count(*), max(cadastro) from grupo"),
              (testing::Rows{{"9", "10"}}));

    // With no rows at all the emptying is committed all the same.
    writeTable(folder + "/TESTE.DBF", {});
    runExport(e, env);
    EXPECT_EQ(testing::rows(database(), "select count(*) from grupo"), (testing::Rows{{"0"}}));
  }
}

TEST_F(RunFrame, ADuplicatePassedOverMovesTheProgressAsASkippedRow) {
  // Row count 31 at 0.05 (threshold 1.55); every row but each third one repeats an earlier one.
  writeTable(folder + "/TESTE.DBF", std::vector<std::string>(30, "x"));
  auto steps = [&](bool asSkipped, bool counted) {
    Exporter e = walkOnly(0.05, counted);
    e.beginRun = [asSkipped](RowContext&) -> RowBody {
      return [asSkipped](RowContext& r) {
        if (r.row() % 3 == 1) return;
        if (asSkipped)
          r.passOverAsDuplicate();
        else
          r.dropAsDuplicate();
      };
    };
    ui.windows.clear();
    const RunSummary s = run(e);
    EXPECT_EQ(s.rowsWritten, 10);
    EXPECT_EQ(s.rowsDuplicate, 20);
    EXPECT_EQ(s.rowsSkipped, 0);
    return positions(*ui.windows[0]);
  };
  // Passed over: counted, but the gauge moves only at the rows written (4, 7, ...).
  EXPECT_EQ(steps(true, true), (std::vector<int>{3, 6, 9, 12, 15, 18, 21, 24, 27}));
  // Not counted at all when the export does not count skipped rows.
  EXPECT_EQ(steps(true, false), (std::vector<int>{2, 4, 6, 8}));
  // Dropped after the body: every row counts and may move the gauge.
  EXPECT_EQ(steps(false, true),
            (std::vector<int>{2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28}));
}

TEST_F(RunFrame, AStopRequestEndsTheRunBetweenTwoRowsAndKeepsWhatWasCommitted) {
  writeTable(folder + "/TESTE.DBF", std::vector<std::string>(10, "x"));
  std::atomic<int> stop{0};
  int askAtRow = 0;
  Exporter e = walkOnly(0.01, false);
  e.datasets = {"qrgrupo"};
  e.tablesEmptied = {"grupo"};
  e.beginRun = [&](RowContext& run) -> RowBody {
    Dataset& grupo = run.dataset("qrgrupo");
    return [&](RowContext& r) {
      grupo.append();
      grupo.field("CADASTRO").asInteger(r.row());
      if (r.row() == askAtRow) stop = SIGINT;  // in the middle of the row: the row completes
      grupo.field("DESCRICAO").asText("G");
      grupo.post();
    };
  };

  struct Case {
    int askAtRow;  // 0: asked before the run began
    testing::Rows stored;
  };
  const Case cases[] = {
      {0, {{"999", "1"}}},  // the earlier rows stay: the tables were not emptied
      {1, {{"1", "1"}}},
      {4, {{"4", "4"}}},
  };
  // A batch commits the rows it holds as the run stops: they are the ones the message counts.
  for (const int rowsPerCommit : {1, 3})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.askAtRow);
      SCOPED_TRACE(rowsPerCommit);
      database().execute("delete from grupo");
      database().execute("insert into grupo (CADASTRO, DESCRICAO) values (999, 'ANTIGO')");
      ui.windows.clear();
      askAtRow = c.askAtRow;
      stop = askAtRow == 0 ? SIGTERM : 0;

      TargetDatabase db(regional, database().path());
      RunEnvironment env{db, grid, regional, ui, folder, &stop};
      env.rowsPerCommit = rowsPerCommit;
      try {
        runExport(e, env);
        ADD_FAILURE() << "the run did not stop";
      } catch (const RunInterrupted& i) {
        const int written = c.askAtRow;
        EXPECT_EQ(i.summary().rowsWritten, written);
        EXPECT_EQ(std::string(i.what()), "Interrompido: " + std::to_string(written) +
                                             " linhas gravadas de teste; as anteriores ficam "
                                             "gravadas.");
      }
      ASSERT_EQ(ui.windows.size(), 1u);
      EXPECT_TRUE(ui.windows[0]->finished);
      EXPECT_EQ(testing::rows(database(), "select max(CADASTRO), count(*) from grupo"), c.stored);
    }

  // Asked during the last row: nothing is left to stop, the run ends as usual.
  askAtRow = 10;
  stop = 0;
  TargetDatabase db(regional, database().path());
  RunEnvironment env{db, grid, regional, ui, folder, &stop};
  EXPECT_EQ(runExport(e, env).rowsWritten, 10);
  db.close();
  EXPECT_EQ(testing::rows(database(), "select count(*) from grupo"), (testing::Rows{{"10"}}));
}

// An export of one group per row, its code the row number, its description the cell.
Exporter groupsByRow(Exporter e, std::function<void(RowContext&)> beforePost = {}) {
  e.datasets = {"qrgrupo"};
  e.tablesEmptied = {"grupo"};
  e.beginRun = [beforePost](RowContext& run) -> RowBody {
    Dataset& grupo = run.dataset("qrgrupo");
    return [&grupo, beforePost](RowContext& r) {
      if (beforePost) beforePost(r);
      grupo.append();
      grupo.field("CADASTRO").asInteger(r.row());
      grupo.field("DESCRICAO").asText(r.col(0));
      grupo.post();
    };
  };
  return e;
}

TEST_F(RunFrame, ARunOnADatabaseAnotherRunHoldsIsRefusedBeforeItEmptiesAnything) {
  writeTable(folder + "/TESTE.DBF", {"a", "b", "c"});
  const Exporter e = groupsByRow(walkOnly(0.01, false));
  database().execute("delete from grupo");
  database().execute("insert into grupo (CADASTRO, DESCRICAO) values (999, 'ANTIGO')");
  const testing::Rows before = {{"999", "1"}};
  const auto stored = [&] {
    return testing::rows(database(), "select max(CADASTRO), count(*) from grupo");
  };

  // As exporta-cli does for its whole command.
  TargetDatabase holder(regional, database().path());
  reserveDatabase(holder);
  TargetDatabase other(regional, database().path());
  const auto refused = [&](bool check) {
    SCOPED_TRACE(check ? "check run" : "run");
    ui.windows.clear();
    RunEnvironment env{other, grid, regional, ui, folder};
    env.check = check;  // a check is refused too, not recorded as one of its problems
    try {
      runExport(e, env);
      ADD_FAILURE() << "not refused";
    } catch (const DatabaseInUse& error) {
      // The embedded engine knows nothing of a connection's process: the run's own mark tells.
      const std::string text = error.what();
      EXPECT_EQ(text.rfind(
                    "Outra conversão está usando a base de dados '" + database().path() + "': ", 0),
                0u)
          << text;
      EXPECT_NE(text.find("(PID " + std::to_string(getpid()) + ")"), std::string::npos) << text;
    }
    EXPECT_TRUE(ui.windows.empty());
  };
  refused(false);
  refused(true);
  EXPECT_EQ(stored(), before);

  // The holder's own runs go through and it keeps the database between them.
  RunEnvironment held{holder, grid, regional, ui, folder};
  EXPECT_EQ(runExport(e, held).rowsWritten, 3);
  EXPECT_TRUE(holder.reservedForRun());
  refused(false);
  EXPECT_EQ(stored(), (testing::Rows{{"3", "3"}}));

  // Let go, the database takes the other's run; a run that reserved for itself lets go at its
  // end, error or not, and a check run keeps it for its front end's rollback.
  holder.releaseRun();
  RunEnvironment env{other, grid, regional, ui, folder};
  EXPECT_EQ(runExport(e, env).rowsWritten, 3);
  EXPECT_FALSE(other.reservedForRun());
  database().execute("alter table GRUPO add constraint GRUPO_ATE_2 check (CADASTRO < 3)");
  EXPECT_THROW(runExport(e, env), RunError);
  database().execute("alter table GRUPO drop constraint GRUPO_ATE_2");
  EXPECT_FALSE(other.reservedForRun());
  env.check = true;
  EXPECT_TRUE(runExport(e, env).problems.empty());
  EXPECT_TRUE(other.reservedForRun());
  other.closeSequence();
  reserveDatabase(holder);
  EXPECT_TRUE(holder.reservedForRun());
}

// Two runs that start at the same moment: one holds the database, and the other's refusal names
// it, however close the two starts came.
TEST_F(RunFrame, OfTwoRunsStartingTogetherTheRefusedOneNamesTheOther) {
  const std::string holder = "(PID " + std::to_string(getpid()) + ")";
  for (int k = 0; k < 400; ++k) {
    SCOPED_TRACE("start " + std::to_string(k));
    TargetDatabase a(regional, database().path()), b(regional, database().path());
    a.ensureConnected();
    b.ensureConnected();
    std::atomic<int> ready{0};
    std::string refused[2];
    bool holds[2] = {false, false};
    const auto start = [&](TargetDatabase& db, int i) {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      try {
        reserveDatabase(db);
        holds[i] = true;
      } catch (const DatabaseInUse& e) {
        refused[i] = e.what();
      }
    };
    std::thread first(start, std::ref(a), 0), second(start, std::ref(b), 1);
    first.join();
    second.join();
    ASSERT_NE(holds[0], holds[1]) << refused[0] << "\n" << refused[1];
    const std::string& refusal = refused[holds[0] ? 1 : 0];
    ASSERT_NE(refusal.find(holder), std::string::npos) << refusal;
  }
}

// A stop that a database call keeps waiting cancels that call: the run ends as stopped, with
// the rows committed before it.
TEST_F(RunFrame, AStopThatADatabaseCallKeepsWaitingCancelsTheCall) {
  writeTable(folder + "/TESTE.DBF", {"a", "b", "c", "d"});
  std::atomic<int> stop{0};
  const Exporter e = groupsByRow(walkOnly(0.01, false), [&](RowContext& r) {
    if (r.row() != 3) return;
    stop = SIGTERM;
    // Billions of rows: it would run for many minutes.
    r.environment()
        .db.prepare("select count(*) from rdb$types a, rdb$types b, rdb$types c, rdb$types d")
        ->open();
  });
  database().execute("delete from grupo");

  TargetDatabase db(regional, database().path());
  db.cancelWhenStopStalls(stop);
  RunEnvironment env{db, grid, regional, ui, folder, &stop};
  const auto started = std::chrono::steady_clock::now();
  try {
    runExport(e, env);
    ADD_FAILURE() << "the run did not stop";
  } catch (const RunInterrupted& i) {
    EXPECT_EQ(i.summary().rowsWritten, 2);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_TRUE(db.operationCancelled());
  EXPECT_EQ(testing::rows(database(), "select max(CADASTRO), count(*) from grupo"),
            (testing::Rows{{"2", "2"}}));
}

// Once the run has stopped, the request may stand a while (a box tells what stayed written, a
// signal's request stands until the program ends): the connection is not cut on its account.
TEST_F(RunFrame, AStopDealtWithCutsNothingWhileItsRequestStands) {
  writeTable(folder + "/TESTE.DBF", {"a", "b", "c", "d"});
  std::atomic<int> stop{0};
  const Exporter e = groupsByRow(walkOnly(0.01, false), [&](RowContext& r) {
    if (r.row() == 2) stop = SIGTERM;
  });
  database().execute("delete from grupo");

  TargetDatabase db(regional, database().path());
  db.cancelWhenStopStalls(stop);
  RunEnvironment env{db, grid, regional, ui, folder, &stop};
  EXPECT_THROW(runExport(e, env), RunInterrupted);
  // Past both of the watcher's moments: a cancel, then the cut.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  EXPECT_EQ(testing::rows(db, "select count(*) from grupo"), (testing::Rows{{"2"}}));
  EXPECT_NO_THROW(db.closeSequence());
}

// The run's connection cut from another one, as a server that goes away: only the rows that
// reached a commit count as written; the ones written since are told as undone, and a batch that
// never committed left the earlier rows in place.
TEST_F(RunFrame, ACutConnectionCountsOnlyTheRowsThatReachedACommit) {
  writeTable(folder + "/TESTE.DBF", std::vector<std::string>(10, "x"));
  int cutAt = 0;
  const Exporter e = groupsByRow(walkOnly(0.01, false), [&](RowContext& r) {
    if (r.row() == cutAt)
      database().execute(
          "delete from mon$attachments where mon$attachment_id <> current_connection "
          "and mon$system_flag = 0");
  });
  struct Case {
    int rowsPerCommit, cutAt;
    int written, lost;
    bool emptyingLost;
    testing::Rows stored;  // max(CADASTRO), count(*)
  };
  const Case cases[] = {
      {1, 3, 2, 0, false, {{"2", "2"}}},
      {4, 7, 4, 2, false, {{"4", "4"}}},
      {100, 3, 0, 2, true, {{"999", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rowsPerCommit);
    database().execute("delete from grupo");
    database().execute("insert into grupo (CADASTRO, DESCRICAO) values (999, 'ANTIGO')");
    cutAt = c.cutAt;
    TargetDatabase db(regional, database().path());
    RunEnvironment env{db, grid, regional, ui, folder};
    env.rowsPerCommit = c.rowsPerCommit;
    try {
      runExport(e, env);
      ADD_FAILURE() << "the run went on";
    } catch (const RunFailed& failed) {
      const RunSummary& s = failed.summary();
      EXPECT_EQ(s.rowsWritten, c.written);
      EXPECT_EQ(failed.rowsWritten(), c.written);
      EXPECT_EQ(s.rowsLost, c.lost);
      EXPECT_EQ(s.rowsInDoubt, 0);
      EXPECT_EQ(s.emptyingLost, c.emptyingLost);
      EXPECT_EQ(s.rowsFailed, 1);  // the row under way when the connection went
      EXPECT_TRUE(accountedFor(s)) << summaryLine(s);
      EXPECT_EQ(summaryLine(s).find(std::to_string(c.lost) + " desfeitas sem commit") !=
                    std::string::npos,
                c.lost > 0)
          << summaryLine(s);
    }
    EXPECT_EQ(testing::rows(database(), "select max(CADASTRO), count(*) from grupo"), c.stored);
  }
}

// A commit the database refuses makes none of its rows permanent: they are told as undone, the
// rows of the commits before stay, and the error names no legacy cell.
TEST_F(RunFrame, ACommitTheDatabaseRefusesCountsNoneOfItsRows) {
  database().execute("create exception COMMIT_RECUSADO 'commit recusado'");
  database().execute(
      "create trigger RECUSA_NO_COMMIT on transaction commit as begin "
      "if (exists(select 1 from GRUPO where DESCRICAO = 'RECUSA')) then "
      "exception COMMIT_RECUSADO; end");
  writeTable(folder + "/TESTE.DBF", {"A", "B", "RECUSA", "D", "E", "F"});
  const Exporter e = groupsByRow(walkOnly(0.01, false));
  struct Case {
    int rowsPerCommit;
    int read, written, lost;
    bool emptyingLost;
    testing::Rows stored;  // max(CADASTRO), count(*)
  };
  const Case cases[] = {
      {1, 3, 2, 1, false, {{"2", "2"}}},
      {4, 4, 0, 4, true, {{"999", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rowsPerCommit);
    database().execute("delete from grupo");
    database().execute("insert into grupo (CADASTRO, DESCRICAO) values (999, 'ANTIGO')");
    TargetDatabase db(regional, database().path());
    RunEnvironment env{db, grid, regional, ui, folder};
    env.rowsPerCommit = c.rowsPerCommit;
    try {
      runExport(e, env);
      ADD_FAILURE() << "the run went on";
    } catch (const RunFailed& failed) {
      EXPECT_NE(std::string(failed.what()).find("commit recusado"), std::string::npos);
      EXPECT_EQ(placeText(failed.place()), "arquivo 'TESTE.DBF'");
      const RunSummary& s = failed.summary();
      EXPECT_EQ(s.rowsRead, c.read);
      EXPECT_EQ(s.rowsWritten, c.written);
      EXPECT_EQ(s.rowsLost, c.lost);
      EXPECT_EQ(s.rowsInDoubt, 0);
      EXPECT_EQ(s.rowsFailed, 0);
      EXPECT_EQ(s.emptyingLost, c.emptyingLost);
      EXPECT_TRUE(accountedFor(s)) << summaryLine(s);
    }
    db.close();
    EXPECT_EQ(testing::rows(database(), "select max(CADASTRO), count(*) from grupo"), c.stored);
  }
  database().execute("drop trigger RECUSA_NO_COMMIT");
  database().execute("drop exception COMMIT_RECUSADO");
}

// A text from the legacy file longer than its column is cut to it, counted by its export with
// its first places; a row undone takes its cuts with it. A text of the column's width, or of
// wide characters that fit, is no cut.
TEST_F(RunFrame, TextsCutToTheirColumnAreCountedWithTheirFirstPlaces) {
  DbfWriter writer({DbfField{"DESCRICAO", 'C', 80, 0}, DbfField{"CODIGO", 'C', 10, 0}});
  writer.addRecord({std::string(55, 'A'), "1"});
  writer.addRecord({std::string(55, 'B'), "x"});  // fails after its cut: undone
  writer.addRecord({std::string(50, 'C'), "3"});
  std::string wide;
  for (int k = 0; k < 50; ++k) wide += "Ç";
  writer.addRecord({wide, "4"});
  writer.addRecord({wide + "Ç", "5"});
  for (int code = 6; code <= 12; ++code)
    writer.addRecord({std::string(60, 'D'), std::to_string(code)});
  writer.save(folder + "/TESTE.DBF");
  Exporter e = walkOnly(0.01, false);
  e.datasets = {"qrgrupo"};
  e.tablesEmptied = {"grupo"};
  e.beginRun = [](RowContext& run) -> RowBody {
    Dataset& grupo = run.dataset("qrgrupo");
    return [&grupo](RowContext& r) {
      grupo.append();
      grupo.field("DESCRICAO").asText(r.col(0));
      grupo.field("CADASTRO").asInteger(r.col(1).toInt());
      grupo.post();
    };
  };

  TargetDatabase db(regional, database().path());
  RunEnvironment env{db, grid, regional, ui, folder};
  env.check = true;
  const RunSummary s = runExport(e, env);
  db.closeSequence();
  EXPECT_EQ(s.rowsFailed, 1);
  EXPECT_EQ(s.textsCut, 9);
  std::vector<std::uint64_t> records;
  for (const TextCut& c : s.textCuts) records.push_back(c.place.record);
  EXPECT_EQ(records, (std::vector<std::uint64_t>{1, 5, 6, 7, 8}));
  ASSERT_EQ(s.textCuts.size(), 5u);
  EXPECT_EQ(textCutText(s.textCuts[0]),
            "arquivo 'TESTE.DBF', registro 1, coluna 1 (DESCRICAO), campo GRUPO.DESCRICAO: 55 "
            "caracteres cortados em 50");
  EXPECT_EQ(s.textCuts[1].length, 51u);
  const std::string line = summaryLine(s);
  EXPECT_EQ(line.substr(line.size() - 19), ", 9 textos cortados") << line;
}

TEST_F(RunFrame, APassAfterTheWalkCommitsAsTheRowsDo) {
  struct Case {
    int rowsPerCommit;
    std::vector<std::string> committedBefore;  // as each record of the pass starts
  };
  // The batch empties the table with its first commit: until then the first case's five rows
  // stay.
  const Case cases[] = {{1, {"0", "1", "2", "3", "4"}}, {2, {"5", "5", "2", "2", "4"}}};
  std::vector<std::string> seen;
  Exporter e = walkOnly(0.05, false);
  e.datasets = {"qrgrupo"};
  e.tablesEmptied = {"grupo"};
  e.keyTest = [](const RowContext&) { return false; };
  e.afterWalk = [&seen](RowContext& run) {
    Dataset& grupo = run.dataset("qrgrupo");
    for (int code = 1; code <= 5; ++code) {
      seen.push_back(testing::rows(database(), "select count(*) from grupo")[0][0]);
      grupo.append();
      grupo.field("CADASTRO").asInteger(code);
      grupo.post();
      run.commitWrite();
    }
  };
  writeTable(folder + "/TESTE.DBF", {"A"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rowsPerCommit);
    seen.clear();
    TargetDatabase db(regional, database().path());
    RunEnvironment env{db, grid, regional, ui, folder};
    env.rowsPerCommit = c.rowsPerCommit;
    runExport(e, env);
    EXPECT_EQ(seen, c.committedBefore);
    EXPECT_EQ(testing::rows(database(), "select count(*) from grupo"), (testing::Rows{{"5"}}));
  }
}

// A long pass (the NF-e records of a large shop, each waiting for the disk) must not hold a
// stop request until it ends.
TEST_F(RunFrame, AStopDuringAPassAfterTheWalkEndsItBetweenTwoWritesKeepingThem) {
  std::atomic<int> stop{0};
  Exporter e = walkOnly(0.05, false);
  e.datasets = {"qrgrupo"};
  e.tablesEmptied = {"grupo"};
  e.keyTest = [](const RowContext&) { return false; };
  e.afterWalk = [&stop](RowContext& run) {
    Dataset& grupo = run.dataset("qrgrupo");
    for (int code = 1; code <= 5; ++code) {
      run.stopIfAsked();
      grupo.append();
      grupo.field("CADASTRO").asInteger(code);
      grupo.post();
      run.commitWrite();
      if (code == 3) stop = SIGINT;
    }
  };
  writeTable(folder + "/TESTE.DBF", {"A"});
  for (const int rowsPerCommit : {1, 2, 1000}) {
    SCOPED_TRACE(rowsPerCommit);
    stop = 0;
    TargetDatabase db(regional, database().path());
    RunEnvironment env{db, grid, regional, ui, folder, &stop};
    env.rowsPerCommit = rowsPerCommit;
    EXPECT_THROW(runExport(e, env), RunInterrupted);
    EXPECT_EQ(testing::rows(database(), "select min(CADASTRO), max(CADASTRO) from grupo"),
              (testing::Rows{{"1", "3"}}));
  }
}

TEST(LimparTabela, RefusesAnythingButAPlainTableName) {
  const RegionalSettings regional = RegionalSettings::brazilian();
  TargetDatabase db(regional, "/nao/existe.fdb");
  EXPECT_THROW(limpar_tabela(db, "grupo; drop table x"), std::invalid_argument);
  EXPECT_THROW(limpar_tabela(db, ""), std::invalid_argument);
}

// A run reserves the tables of every run: one an export empties outside that list would be
// left open to a second run.
TEST(RunReservation, CoversEveryTableAnExportEmpties) {
  const std::vector<std::string>& reserved = tablesOfEveryRun();
  for (const Exporter* e : allExporters())
    for (const std::string& table : e->tablesEmptied)
      EXPECT_TRUE(std::any_of(reserved.begin(), reserved.end(),
                              [&](const std::string& r) { return fb::sameName(r, table); }))
          << e->name << " esvazia " << table;
}

// As the window runs one export: a file of another layout, or a table to empty that the
// database lacks, ends the run before anything is emptied. A sheet counts the labels of its
// first row, not the width its values reach.
TEST(RunFrameChecks, ALayoutOrATableTheExportCannotUseStopsItBeforeAnythingIsEmptied) {
  testing::TestDatabase own;  // loses a table here
  const std::string folder = own.folder() + "/excel";
  std::filesystem::create_directories(folder);
  own.execute("insert into CLIENTE (CADASTRO, NOME) values (1, 'MARIA')");
  own.execute(
      "insert into PAGAR (DOCUMENTO, FORNECEDOR, NUMERO, SERIE, SEQ) values ('NF', 1, 1, 1, 1)");
  own.execute("drop table IT_PAGAR");

  fixtures::XlsxParts sheet;
  sheet.sharedStrings = "<si><t>CODIGO</t></si><si><t>DESCRICAO</t></si>";
  sheet.sheetData = R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)"
                    R"(<row r="2"><c r="A2"><v>1</v></c><c r="AZ2"><v>2</v></c></row>)";
  fixtures::writeFile(folder + "/CLIENTES.DBF", fixtures::xlsxBytes(sheet));
  DbfWriter payables(
      {DbfField{"C0", 'C', 10, 0}, DbfField{"C1", 'C', 10, 0}, DbfField{"C2", 'C', 10, 0},
       DbfField{"C3", 'C', 10, 0}, DbfField{"C4", 'C', 10, 0}, DbfField{"C5", 'C', 10, 0},
       DbfField{"C6", 'C', 10, 0}, DbfField{"C7", 'C', 10, 0}, DbfField{"C8", 'C', 10, 0}});
  payables.addRecord({"", "", "0000011", "FORNECEDOR", "", "", "", "", ""});
  payables.save(folder + "/pagar.DBF");

  struct Case {
    std::string exporter;
    std::string message;  // the error starts so
    std::string mentions;
    std::string kept;  // a query whose answer shows the table untouched
  };
  const Case cases[] = {
      {"cliente",
       "O arquivo '" + folder +
           "/CLIENTES.DBF' tem 2 campos, mas a exportação cliente lê 43 campos: não é a tabela "
           "que ela espera.",
       "", "select NOME from CLIENTE"},
      {"pagar", "", "IT_PAGAR", "select DOCUMENTO from PAGAR"},
  };
  const RegionalSettings regional = RegionalSettings::brazilian();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exporter);
    const testing::Rows before = testing::rows(own, c.kept);
    ASSERT_EQ(before.size(), 1u);
    TargetDatabase db(regional, own.path());
    Grid grid;
    RecordingUi ui;
    RunEnvironment env{db, grid, regional, ui, folder};
    try {
      runExport(*findExporter(c.exporter), env);
      ADD_FAILURE() << "the run went on";
    } catch (const RunError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
      EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
    }
    EXPECT_TRUE(ui.windows.empty());  // no progress window: nothing was under way
    db.closeSequence();
    EXPECT_EQ(testing::rows(own, c.kept), before);
  }
}

// What would go wrong without stopping an export is found before anything is emptied: a second
// file that does not read or lacks fields, a memo file that is missing. Files that are whole
// give no warning, and a legacy file that does not open is left to the run's refusal.
TEST(RunFrameChecks, WarningsBeforeAnythingIsEmptied) {
  const std::string folder = testing::makeTempFolder("exporta-avisos");
  const RegionalSettings regional = RegionalSettings::brazilian();
  const auto warnings = [&](const std::vector<std::string>& exporters) {
    std::vector<const Exporter*> list;
    for (const std::string& name : exporters) list.push_back(findExporter(name));
    TargetDatabase db(regional);  // never opened: the checks read files only
    Grid grid;
    RecordingUi ui;
    const RunEnvironment env{db, grid, regional, ui, folder};
    std::vector<std::string> texts;
    for (const RunWarning& w : warningsBeforeRun(list, env)) texts.push_back(w.text());
    return texts;
  };
  const std::string nfe = folder + "/nfe.DBF";
  const std::string noNfe = "nf_venda: O arquivo '" + nfe +
                            "' não foi encontrado. As notas de venda ficam sem os dados da NF-e.";
  const std::string noMemo = "cliente: O arquivo de memos '" + folder +
                             "/CLIENTES.DBT' não foi encontrado: os memos de 'CLIENTES.DBF' "
                             "ficam vazios.";

  tools::writeSampleData(folder, 5, 3);
  EXPECT_EQ(warnings({"grupo", "cliente", "nf_venda"}), std::vector<std::string>{});

  std::filesystem::remove(nfe);
  std::filesystem::remove(folder + "/CLIENTES.DBT");
  std::filesystem::remove(folder + "/GRUPO.DBF");
  EXPECT_EQ(warnings({"grupo", "cliente", "nf_venda", "cliente"}),
            (std::vector<std::string>{noMemo, noNfe}));

  DbfWriter narrow({DbfField{"NUMERO", 'C', 10, 0}, DbfField{"SERIE", 'C', 10, 0}});
  narrow.save(nfe);
  EXPECT_EQ(warnings({"nf_venda"}),
            (std::vector<std::string>{"nf_venda: O arquivo '" + nfe +
                                      "' tem 2 campos, mas a exportação nf_venda lê 8 campos: não "
                                      "é a tabela que ela espera. As notas de venda ficam sem os "
                                      "dados da NF-e."}));
  std::filesystem::remove_all(folder);
}

// As the window runs one export: a database the engine opens read-only is refused before the
// progress window, with what to do.
TEST(RunFrameChecks, AReadOnlyDatabaseStopsTheRunBeforeAnything) {
  testing::TestDatabase own;
  own.execute("insert into GRUPO (CADASTRO, DESCRICAO) values (1, 'FERRAGENS')");
  testing::ChildOptions gfix;
  gfix.argv = {"gfix", "-mode", "read_only", own.path()};
  gfix.outputFile = gfix.errorFile = own.folder() + "/gfix.txt";
  ASSERT_EQ(testing::runToEnd(gfix), 0) << testing::fileText(gfix.outputFile);
  writeTable(own.folder() + "/GRUPO.DBF", {"TINTAS"});
  const RegionalSettings regional = RegionalSettings::brazilian();
  TargetDatabase db(regional, own.path());
  Grid grid;
  RecordingUi ui;
  RunEnvironment env{db, grid, regional, ui, own.folder()};
  try {
    runExport(*findExporter("grupo"), env);
    ADD_FAILURE() << "the run went on";
  } catch (const RunFailed& e) {
    EXPECT_EQ(std::string(e.what()),
              "A base de dados '" + own.path() +
                  "' está somente para leitura: nenhuma exportação pode gravar nela. Libere-a "
                  "com 'gfix -mode read_write' antes de exportar.");
  }
  EXPECT_TRUE(ui.windows.empty());
  db.closeSequence();
  EXPECT_EQ(testing::rows(own, "select CADASTRO from GRUPO"), (testing::Rows{{"1"}}));
}

}  // namespace
}  // namespace exporta
