#include "source/grid.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace exporta {

Grid::Grid() : Grid(8, 5) {}

Grid::Grid(int cols, int rows) : cols_(cols), rows_(rows) {
  if (cols < 0 || rows < 0) throw std::invalid_argument("Grid: negative size");
  ends_.assign(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), 0);
}

std::string_view Grid::cell(int col, int row) const {
  if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return {};
  const std::size_t index = static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) +
                            static_cast<std::size_t>(col);
  const std::uint32_t begin = index == 0 ? 0 : ends_[index - 1];
  return std::string_view(text_).substr(begin, ends_[index] - begin);
}

void Grid::swap(Grid& other) noexcept {
  std::swap(cols_, other.cols_);
  std::swap(rows_, other.rows_);
  text_.swap(other.text_);
  ends_.swap(other.ends_);
}

Grid::Builder::Builder(int cols) : cols_(cols) {
  if (cols < 0) throw std::invalid_argument("Grid::Builder: negative column count");
}

void Grid::Builder::reserve(std::size_t cells, std::size_t textBytes) {
  ends_.reserve(cells);
  text_.reserve(std::min<std::size_t>(textBytes, std::numeric_limits<std::uint32_t>::max()));
}

void Grid::Builder::closeCell() {
  if (text_.size() > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("o texto da grade passa de 4 GiB");
  ends_.push_back(static_cast<std::uint32_t>(text_.size()));
}

void Grid::Builder::add(std::string_view text) {
  if (inRow_ >= cols_) throw std::logic_error("Grid::Builder: more cells than columns in a row");
  if (text.size() > std::numeric_limits<std::uint32_t>::max() - text_.size())
    throw std::length_error("o texto da grade passa de 4 GiB");
  text_.append(text);
  closeCell();
  ++inRow_;
}

void Grid::Builder::endRow() {
  if (rows_ == std::numeric_limits<int>::max())
    throw std::length_error("a grade passa do número máximo de linhas");
  for (; inRow_ < cols_; ++inRow_) closeCell();
  inRow_ = 0;
  ++rows_;
}

Grid Grid::Builder::finish() {
  if (inRow_ > 0) endRow();
  Grid grid(0, 0);
  grid.cols_ = cols_;
  grid.rows_ = rows_;
  grid.text_ = std::move(text_);
  grid.ends_ = std::move(ends_);
  text_.clear();
  ends_.clear();
  rows_ = 0;
  return grid;
}

}  // namespace exporta
