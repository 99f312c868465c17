#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace exporta {

// The source grid: a rectangle of text cells, column and row from 0. Row 0 holds the legacy
// field names. Text is stored compactly: one buffer plus the end offset of every cell.
class Grid {
 public:
  // A new grid has 8 columns and 5 rows, all empty, as the window shows it at start.
  Grid();
  Grid(int cols, int rows);

  int rowCount() const { return rows_; }
  int colCount() const { return cols_; }
  // Cells outside the rectangle read as the empty text.
  std::string_view cell(int col, int row) const;

  void swap(Grid& other) noexcept;

  // Builds a grid row by row; cells are appended left to right, top to bottom.
  class Builder {
   public:
    explicit Builder(int cols);
    // Room for this many cells and bytes of text, to spare reallocations on big files.
    void reserve(std::size_t cells, std::size_t textBytes);
    void add(std::string_view text);  // next cell
    void endRow();                    // pads the current row with empty cells
    Grid finish();

   private:
    void closeCell();

    int cols_;
    int inRow_ = 0;
    int rows_ = 0;
    std::string text_;
    std::vector<std::uint32_t> ends_;
  };

 private:
  int cols_;
  int rows_;
  std::string text_;
  std::vector<std::uint32_t>
      ends_;  // end of cell (row * cols + col) in text_; 4 GiB of text at most
};

}  // namespace exporta
