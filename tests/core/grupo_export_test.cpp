/*
 * Runs the "grupo" export on a small GRUPO.DBF written by the test, then compares the GRUPO and
 * SUBGRUPO tables with what its rows should have become. A test calls writeGroups, then
 * exportGroups, then reads back through groups and subgroups. The fixture's db, grid and ui
 * outlive a single run within a test, so repeated runs show what is replaced, what is undone and
 * what is kept.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "export/exporters.h"
#include "export/run/run_frame.h"
#include "export/target/target_database.h"
#include "source/grid.h"
#include "source/loader.h"
#include "tests/support/recording_ui.h"
#include "tests/support/test_database.h"
#include "tools/dbf/dbf_writer.h"

namespace exporta {
namespace {

using testing::DatabaseSuite;
using testing::kNull;
using testing::RecordingUi;
using testing::Rows;
using tools::DbfField;
using tools::DbfWriter;

class GroupsExport : public DatabaseSuite {
 protected:
  void SetUp() override {
    // Named after the running test, so a GRUPO.DBF left by one test is not picked up by another.
    folder =
        database().folder() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(folder);
  }

  // GRUPO.DBF as the legacy system left it: the description first, then a code nobody reads.
  void writeGroups(const std::vector<std::string>& descriptions) {
    DbfWriter writer({DbfField{"DESCRICAO", 'C', 60, 0}, DbfField{"CODIGO", 'N', 4, 0}});
    int code = 0;
    for (const auto& d : descriptions) writer.addRecord({d, std::to_string(++code)});
    writer.save(folder + "/GRUPO.DBF");
  }

  RunSummary exportGroups() {
    RunEnvironment env{db, grid, regional, ui, folder};
    return runExport(*findExporter("grupo"), env);
  }

  Rows groups() {
    return testing::rows(database(), "select CADASTRO, DESCRICAO from GRUPO order by 1");
  }
  Rows subgroups() {
    return testing::rows(database(),
                         "select GRUPO, CADASTRO, DESCRICAO from SUBGRUPO order by 1, 2");
  }

  // Members are built in declaration order and db takes regional, so regional must stay above it.
  const RegionalSettings regional = RegionalSettings::brazilian();
  std::string folder;
  TargetDatabase db{regional, database().path()};
  Grid grid;
  RecordingUi ui;
};

// Rows 2 and 6 are blank and skipped, but their places are not reused: TINTAS in row 3 gets
// CADASTRO 3. Text is upper-cased, accented letters and the apostrophe each become A (D'ÁGUA gives
// DAAGUA), leading blanks stay, and 60 characters are cut to 50. A repeated TINTAS makes a second
// group rather than joining the first.
TEST_F(GroupsExport, EveryDescribedRowBecomesAGroupAndItsSubgroup) {
  const std::string sixty(60, 'x');
  writeGroups(
      {"ferragens", "", "TINTAS", "construção", "  pincéis", "   ", sixty, "TINTAS", "D'ÁGUA"});
  const RunSummary s = exportGroups();

  const std::string fifty(50, 'X');
  EXPECT_EQ(groups(), (Rows{{"1", "FERRAGENS"},
                            {"3", "TINTAS"},
                            {"4", "CONSTRUAAO"},
                            {"5", "  PINCAIS"},
                            {"7", fifty},
                            {"8", "TINTAS"},
                            {"9", "DAAGUA"}}));
  EXPECT_EQ(subgroups(), (Rows{{"1", "1", "FERRAGENS"},
                               {"3", "3", "TINTAS"},
                               {"4", "4", "CONSTRUAAO"},
                               {"5", "5", "  PINCAIS"},
                               {"7", "7", fifty},
                               {"8", "8", "TINTAS"},
                               {"9", "9", "DAAGUA"}}));
  EXPECT_EQ(s.rowsRead, 9);
  EXPECT_EQ(s.rowsWritten, 7);
  EXPECT_EQ(s.rowsSkipped, 2);
  ASSERT_EQ(ui.windows.size(), 1u);
  EXPECT_EQ(ui.windows[0]->message, "Exportando Grupo de Produtos. Aguarde...");
  EXPECT_TRUE(ui.windows[0]->finished);
}

TEST_F(GroupsExport, ARerunReplacesAndAHeaderOnlyFileEmpties) {
  writeGroups({"A", "B", "C"});
  exportGroups();
  writeGroups({"NOVO"});
  exportGroups();
  EXPECT_EQ(groups(), (Rows{{"1", "NOVO"}}));
  EXPECT_EQ(subgroups(), (Rows{{"1", "1", "NOVO"}}));

  writeGroups({});
  exportGroups();
  EXPECT_TRUE(groups().empty());
  EXPECT_TRUE(subgroups().empty());
}

// Row 3 has its group written before the constraint rejects its subgroup, so both tables end at
// row 2 only if that group is undone too. DEPOIS comes after the failure and is not reached.
TEST_F(GroupsExport, AFailingRowLeavesTheRowsBeforeAndNothingOfItself) {
  // The new system's database refuses this subgroup after its group has been written.
  database().execute(
      "alter table SUBGRUPO add constraint SUBGRUPO_SEM_BOOM check (DESCRICAO <> 'BOOM')");
  writeGroups({"ANTES", "OUTRO", "BOOM", "DEPOIS"});
  try {
    exportGroups();
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("SUBGRUPO_SEM_BOOM"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(ui.windows.back()->finished);

  // A later commit on the same transaction must not bring the failed row's group back.
  db.commitRetaining();
  db.close();
  EXPECT_EQ(groups(), (Rows{{"1", "ANTES"}, {"2", "OUTRO"}}));
  EXPECT_EQ(subgroups(), (Rows{{"1", "1", "ANTES"}, {"2", "2", "OUTRO"}}));
  // Without the constraint BOOM is an ordinary row, so the rerun below can store all four.
  database().execute("alter table SUBGRUPO drop constraint SUBGRUPO_SEM_BOOM");

  // The next run starts clean and writes everything.
  exportGroups();
  EXPECT_EQ(groups().size(), 4u);
}

TEST_F(GroupsExport, AMissingFileEndsTheRunAndLeavesBothTablesAsTheyWere) {
  writeGroups({"A"});
  exportGroups();
  std::filesystem::remove(folder + "/GRUPO.DBF");
  EXPECT_THROW(exportGroups(), RunError);
  EXPECT_EQ(groups(), (Rows{{"1", "A"}}));
  EXPECT_EQ(subgroups(), (Rows{{"1", "1", "A"}}));
  // Two rows: the field names and the single record, A.
  EXPECT_EQ(grid.rowCount(), 2);  // the grid keeps the earlier load
}

}  // namespace
}  // namespace exporta
