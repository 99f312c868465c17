/*
 * Keeps a table's text as one run of bytes plus a 32-bit end offset per cell, so that each cell
 * begins where the one before it ended. The Builder appends text and offsets row by row, and
 * finish moves both buffers into a Grid. Whatever adds or moves offsets must keep them in row
 * order and never decreasing, or cell lengths would wrap. Source numbers are stored only where
 * their distance from the grid row changes.
 */
#include "source/grid.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <utility>

namespace exporta {

namespace {

std::string_view cellOf(const PageBuffer& text, const PageBuffer& ends, int cols, int col,
                        int row) {
  // With 3 columns, column 1 of row 2 has index 7, and its text runs from end[6] to end[7].
  const std::size_t index = static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) +
                            static_cast<std::size_t>(col);
  const std::uint32_t* end = ends.as<std::uint32_t>();
  const std::uint32_t begin = index == 0 ? 0 : end[index - 1];
  return std::string_view(text.data() + begin, end[index] - begin);
}

}  // namespace

Grid::Grid() : Grid(8, 5) {}

std::uint64_t Grid::sourceNumber(int row) const {
  // The last jump at or before the row applies. If record 2 is deleted, record 3 lands in row 2
  // and the jump {2, 1} gives 2 + 1 = 3, while row 1 stays 1.
  const auto after = std::upper_bound(jumps_.begin(), jumps_.end(), row,
                                      [](int r, const SourceJump& j) { return r < j.row; });
  const std::uint64_t offset = after == jumps_.begin() ? 0 : std::prev(after)->offset;
  return static_cast<std::uint64_t>(row) + offset;
}

Grid::Grid(int cols, int rows) : cols_(cols), rows_(rows) {
  if (cols < 0 || rows < 0) throw std::invalid_argument("Grid: negative size");
  ends_.resize(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows) *
               sizeof(std::uint32_t));
}

std::string_view Grid::cell(int col, int row) const {
  if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return {};
  return cellOf(text_, ends_, cols_, col, row);
}

void Grid::swap(Grid& other) noexcept {
  std::swap(cols_, other.cols_);
  std::swap(rows_, other.rows_);
  text_.swap(other.text_);
  ends_.swap(other.ends_);
  std::swap(sourceKind_, other.sourceKind_);
  jumps_.swap(other.jumps_);
  std::swap(deleted_, other.deleted_);
}

Grid::Builder::Builder(int cols, MemoryBudget* budget) : cols_(cols) {
  if (cols < 0) throw std::invalid_argument("Grid::Builder: negative column count");
  text_.setBudget(budget);
  ends_.setBudget(budget);
}

void Grid::Builder::tooManyCells() {
  throw std::logic_error("Grid::Builder: more cells than columns in a row");
}

void Grid::Builder::textTooLong() { throw std::length_error("o texto da grade passa de 4 GiB"); }

void Grid::Builder::setSourceKind(SourceKind kind, std::uint64_t first) {
  sourceKind_ = kind;
  if (rows_ == 0 && first != offset_) jump(first);
}

void Grid::Builder::jump(std::uint64_t number) {
  if (inRow_ > 0) throw std::logic_error("Grid::Builder: source number inside a row");
  // Unsigned: a number below the row wraps here, and adding the row in sourceNumber wraps it back.
  offset_ = number - static_cast<std::uint64_t>(rows_);
  // A second jump for the same row replaces the first, so jumps_ stays strictly ascending for the
  // binary search.
  if (!jumps_.empty() && jumps_.back().row == rows_)
    jumps_.back().offset = offset_;
  else
    jumps_.push_back({rows_, offset_});
}

void Grid::Builder::endRow() {
  if (rows_ == std::numeric_limits<int>::max())
    throw std::length_error("a grade passa do número máximo de linhas");
  // Padding cells repeat the current end of the text, which makes them empty.
  for (; inRow_ < cols_; ++inRow_) closeCell();
  inRow_ = 0;
  ++rows_;
}

void Grid::Builder::addEmptyRows(std::uint64_t count) {
  if (inRow_ > 0) throw std::logic_error("Grid::Builder: empty rows inside a row");
  if (count > static_cast<std::uint64_t>(std::numeric_limits<int>::max() - rows_))
    throw std::length_error("a grade passa do número máximo de linhas");
  const std::size_t cells = static_cast<std::size_t>(count) * static_cast<std::size_t>(cols_);
  const std::size_t before = ends_.size() / sizeof(std::uint32_t);
  ends_.resize((before + cells) * sizeof(std::uint32_t));
  // Empty cells must end where the text now ends; a 0 here would put their end before their
  // beginning.
  std::fill_n(ends_.as<std::uint32_t>() + before, cells, static_cast<std::uint32_t>(text_.size()));
  rows_ += static_cast<int>(count);
}

void Grid::Builder::setColumnCount(int cols) {
  if (inRow_ > 0) throw std::logic_error("Grid::Builder: new width inside a row");
  if (cols < 0) throw std::invalid_argument("Grid::Builder: negative column count");
  const auto rows = static_cast<std::size_t>(rows_);
  const auto from = static_cast<std::size_t>(cols_), to = static_cast<std::size_t>(cols);
  // Widening from 2 to 3 columns turns the ends 2 5 | 5 9 into 2 5 5 | 5 9 9. The row's last end
  // is read before the move, which may overwrite it.
  if (to > from) {
    ends_.resize(rows * to * sizeof(std::uint32_t));
    std::uint32_t* e = ends_.as<std::uint32_t>();
    // From the last row back, so that no row is overwritten before it moves.
    for (std::size_t r = rows; r-- > 0;) {
      // Without columns there is no text yet.
      const std::uint32_t rowEnd = from ? e[r * from + from - 1] : 0;
      std::copy_backward(e + r * from, e + r * from + from, e + r * to + from);
      std::fill(e + r * to + from, e + r * to + to, rowEnd);
    }
  } else if (to < from) {
    std::uint32_t* e = ends_.as<std::uint32_t>();
    // All rows are checked before any moves, so a throw leaves the layout as it was. From 3
    // columns to 2, a row ending 2 5 5 passes and 2 5 7 throws. With no columns kept, the row must
    // end where the previous one did.
    for (std::size_t r = 0; r < rows; ++r)
      if (to == 0 ? e[r * from + from - 1] != (r ? e[r * from - 1] : 0)
                  : e[r * from + from - 1] != e[r * from + to - 1])
        throw std::logic_error("Grid::Builder: a dropped column holds text");
    for (std::size_t r = 0; r < rows; ++r) std::copy(e + r * from, e + r * from + to, e + r * to);
    ends_.resize(rows * to * sizeof(std::uint32_t));
  }
  cols_ = cols;
}

std::string_view Grid::Builder::cell(int col, int row) const {
  if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return {};
  return cellOf(text_, ends_, cols_, col, row);
}

Grid Grid::Builder::finish() {
  // A row begun but not ended is padded and kept.
  if (inRow_ > 0) endRow();
  Grid grid(0, 0);
  grid.cols_ = cols_;
  grid.rows_ = rows_;
  // Detached before the handover, since the grid may outlive the budget.
  text_.setBudget(nullptr);
  ends_.setBudget(nullptr);
  text_.shrinkToFit();
  ends_.shrinkToFit();
  grid.text_.swap(text_);
  grid.ends_.swap(ends_);
  grid.sourceKind_ = sourceKind_;
  jumps_.shrink_to_fit();
  grid.jumps_.swap(jumps_);
  grid.deleted_ = std::exchange(deleted_, 0);
  // The builder keeps its column count and source kind, but no longer has a budget.
  rows_ = 0;
  offset_ = 0;
  return grid;
}

}  // namespace exporta
