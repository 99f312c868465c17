/*
 * Tests the text grid that legacy files are loaded into. A Builder takes cells from left to right,
 * closes rows, can change the width between rows and may charge its memory to a shared budget;
 * finish() hands over the grid. Cells are read as column first, then row, and positions outside
 * the grid read as empty. The last test goes through the loader and reuses one grid for two files.
 */
#include "source/grid.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "source/load_limits.h"
#include "source/loader.h"
#include "tests/core/reader_fixtures.h"
#include "tools/dbf/dbf_writer.h"

namespace exporta {
namespace {

TEST(Grid, StartsWithEightColumnsAndFiveEmptyRows) {
  const Grid grid;
  EXPECT_EQ(grid.colCount(), 8);
  EXPECT_EQ(grid.rowCount(), 5);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 8; ++c) EXPECT_EQ(grid.cell(c, r), "");
}

TEST(Grid, BuilderFillsRowsAndPadsShortOnes) {
  Grid::Builder builder(3);
  builder.add("a");
  builder.add("");
  builder.add("c");
  builder.endRow();
  builder.add("d");  // the rest of this row stays empty
  builder.endRow();
  builder.endRow();  // a wholly empty row
  builder.add("ção");
  const Grid grid = builder.finish();  // closes the open row
  ASSERT_EQ(grid.colCount(), 3);
  ASSERT_EQ(grid.rowCount(), 4);
  // Indexed by row and then column, the reverse of cell().
  const char* expected[4][3] = {{"a", "", "c"}, {"d", "", ""}, {"", "", ""}, {"ção", "", ""}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(grid.cell(c, r), expected[r][c]) << c << "," << r;
}

TEST(Grid, CellsOutsideTheRectangleAreEmpty) {
  Grid::Builder builder(1);
  builder.add("x");
  const Grid grid = builder.finish();
  EXPECT_EQ(grid.cell(0, 0), "x");
  EXPECT_EQ(grid.cell(1, 0), "");
  EXPECT_EQ(grid.cell(0, 1), "");
  // Negative positions are treated like those past the end: empty text, no exception.
  EXPECT_EQ(grid.cell(-1, 0), "");
  EXPECT_EQ(grid.cell(0, -1), "");
}

TEST(Grid, MisuseIsRefused) {
  Grid::Builder builder(1);
  builder.add("x");
  // A full row does not wrap into the next one; endRow() has to be called first.
  EXPECT_THROW(builder.add("y"), std::logic_error);
  EXPECT_THROW(Grid(-1, 2), std::invalid_argument);
  EXPECT_THROW(Grid::Builder(-1), std::invalid_argument);
}

// A sheet's width is known only at its end: rows laid down so far are laid out again.
TEST(Grid, BuilderChangesTheWidthOfTheRowsSoFar) {
  Grid::Builder builder(0);
  // With no columns yet, the row still counts and later takes on the final width.
  builder.addEmptyRows(1);
  builder.setColumnCount(2);
  builder.add("a");
  builder.add("b");
  builder.endRow();
  builder.setColumnCount(4);
  builder.add("");
  builder.add("");
  builder.add("");
  builder.add("d");
  builder.endRow();
  builder.addEmptyRows(2);
  builder.add("e");
  builder.endRow();
  // The width may shrink only over columns that are empty in all rows so far, or text would be
  // lost.
  EXPECT_THROW(builder.setColumnCount(2), std::logic_error);  // column 4 holds "d"
  builder.setColumnCount(5);
  builder.setColumnCount(4);  // an empty column may go
  const Grid grid = builder.finish();
  ASSERT_EQ(grid.colCount(), 4);
  ASSERT_EQ(grid.rowCount(), 6);
  const char* expected[6][4] = {{"", "", "", ""}, {"a", "b", "", ""}, {"", "", "", "d"},
                                {"", "", "", ""}, {"", "", "", ""},   {"e", "", "", ""}};
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(grid.cell(c, r), expected[r][c]) << c << "," << r;
}

TEST(Grid, BuilderStaysWithinItsBudget) {
  MemoryBudget budget(std::uint64_t{4} << 20);
  Grid::Builder builder(1, &budget);
  // About two million rows exceed the 4 MiB budget. The refusal comes before anything is added, so
  // the row count stays 0.
  EXPECT_THROW(builder.addEmptyRows(std::uint64_t{2} << 20), MemoryBudgetExceeded);
  EXPECT_EQ(builder.rowCount(), 0);
  EXPECT_THROW(
      for (int i = 0; i < 100; ++i) {
        // All 100 texts would need 10,000,000 bytes against a limit of 4,194,304, so the loop
        // cannot reach its end.
        builder.add(std::string(100000, 'x'));
        builder.endRow();
      },
      MemoryBudgetExceeded);
  EXPECT_LE(budget.used(), budget.limit());
  Grid::Builder other(1, &budget);  // what the first took is still held
  // 3 MiB is below the limit taken alone; it fails because the first builder still holds its
  // share.
  EXPECT_THROW(other.add(std::string(3 << 20, 'y')), MemoryBudgetExceeded);
  builder.finish();  // a finished grid no longer counts
  EXPECT_NO_THROW(other.add(std::string(2 << 20, 'y')));
}

TEST(Grid, SwapExchangesContentAndCounts) {
  Grid::Builder builder(2);
  builder.add("a");
  builder.add("b");
  Grid first = builder.finish();
  Grid second;
  first.swap(second);
  // 8 is the width of a default grid, so the counts moved along with the cells.
  EXPECT_EQ(first.colCount(), 8);
  EXPECT_EQ(first.cell(0, 0), "");
  EXPECT_EQ(second.colCount(), 2);
  EXPECT_EQ(second.rowCount(), 1);
  EXPECT_EQ(second.cell(1, 0), "b");
}

TEST(GridLoad, SmallerFileAfterBiggerLeavesNothingBeyondTheNewCounts) {
  fixtures::TempDir dir;
  tools::DbfWriter big({{"A", 'C', 5}, {"B", 'C', 5}, {"C", 'C', 5}});
  for (int i = 0; i < 4; ++i) big.addRecord({"a", "b", "c"});
  big.save(dir.file("GRANDE.DBF"));
  tools::DbfWriter small({{"X", 'C', 5}});
  small.addRecord({"x"});
  small.save(dir.file("PEQUENO.DBF"));

  Grid grid;
  const RegionalSettings regional = RegionalSettings::brazilian();
  carregar_dados_grid(grid, dir.file("GRANDE.DBF"), regional);
  // Four records give five rows: row 0 comes before the records, and the first record is row 1.
  ASSERT_EQ(grid.rowCount(), 5);
  ASSERT_EQ(grid.colCount(), 3);
  EXPECT_EQ(grid.cell(2, 4), "c");
  carregar_dados_grid(grid, dir.file("PEQUENO.DBF"), regional);
  EXPECT_EQ(grid.rowCount(), 2);
  EXPECT_EQ(grid.colCount(), 1);
  EXPECT_EQ(grid.cell(0, 1), "x");
  EXPECT_EQ(grid.cell(1, 1), "");
  // This cell held 'c' from the bigger file; the second load must replace the content and not
  // write over part of it.
  EXPECT_EQ(grid.cell(2, 4), "");
  EXPECT_EQ(grid.cell(0, 2), "");
}

}  // namespace
}  // namespace exporta
