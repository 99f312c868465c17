#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "source/page_buffer.h"

namespace exporta {

class MemoryBudget;

// The source grid: a rectangle of text cells, column and row from 0. Row 0 holds the legacy
// field names. Text is stored compactly: one buffer plus the end offset of every cell.
class Grid {
 public:
  // A new grid has 8 columns and 5 rows, all empty, as the window shows it at start.
  Grid();
  Grid(int cols, int rows);

  int rowCount() const { return rows_; }
  int colCount() const { return cols_; }

  // What the legacy source calls a grid row, for telling the user where a value came from: a
  // table's record number counting deleted records (row 0, the field names, is 0), or a
  // sheet's row number.
  enum class SourceKind { Record, SheetRow };
  SourceKind sourceKind() const { return sourceKind_; }
  std::uint64_t sourceNumber(int row) const;
  // Records of the source left out of the grid because they are deleted: the file holds them,
  // the grid does not.
  std::uint64_t deletedRecords() const { return deleted_; }

  // Cells outside the rectangle read as the empty text.
  std::string_view cell(int col, int row) const;
  // What the grid holds in memory: its text and its offsets.
  std::size_t memoryBytes() const { return text_.size() + ends_.size(); }

  void swap(Grid& other) noexcept;

  // Builds a grid row by row; cells are appended left to right, top to bottom.
  // From grid row `row` on, the source number is the row plus `offset`.
  struct SourceJump {
    int row;
    std::uint64_t offset;
  };

  class Builder {
   public:
    // With a budget, the grid's growth counts against it (MemoryBudgetExceeded past it).
    explicit Builder(int cols, MemoryBudget* budget = nullptr);
    // Next cell. Inline: it runs once per cell of every file loaded.
    void add(std::string_view text) {
      if (inRow_ >= cols_) tooManyCells();
      if (text.size() > kMaxText - text_.size()) textTooLong();
      text_.append(text.data(), text.size());
      closeCell();
      ++inRow_;
    }
    void endRow();  // pads the current row with empty cells

    // The source's numbering: a record or sheet row `first` numbers grid row 0.
    void setSourceKind(SourceKind kind, std::uint64_t first);
    // The source number of the row about to start; only numbers that break the sequence
    // (deleted records) take memory.
    void setSourceNumber(std::uint64_t number) {
      if (number != static_cast<std::uint64_t>(rows_) + offset_) jump(number);
    }
    // A deleted record of the source, left out.
    void skipDeleted() { ++deleted_; }

    // For sheets, whose width is known only at their end. Between rows only.
    void addEmptyRows(std::uint64_t count);
    // Lays the rows so far out again with another column count; columns dropped must be
    // empty.
    void setColumnCount(int cols);
    int columnCount() const { return cols_; }
    int rowCount() const { return rows_; }
    // A cell of a row already ended.
    std::string_view cell(int col, int row) const;

    Grid finish();

   private:
    static constexpr std::size_t kMaxText = 0xFFFFFFFFu;  // offsets are 32 bits
    void closeCell() {
      const auto end = static_cast<std::uint32_t>(text_.size());
      ends_.append(&end, sizeof end);
    }
    [[noreturn]] static void tooManyCells();
    [[noreturn]] static void textTooLong();
    void jump(std::uint64_t number);

    int cols_;
    int inRow_ = 0;
    int rows_ = 0;
    PageBuffer text_;
    PageBuffer ends_;  // std::uint32_t per cell
    SourceKind sourceKind_ = SourceKind::Record;
    std::uint64_t offset_ = 0;  // source number minus grid row, from the last jump on
    std::vector<SourceJump> jumps_;
    std::uint64_t deleted_ = 0;
  };

 private:
  int cols_;
  int rows_;
  PageBuffer text_;
  PageBuffer ends_;  // std::uint32_t end of cell (row * cols + col) in text_; 4 GiB of text at most
  SourceKind sourceKind_ = SourceKind::Record;
  std::vector<SourceJump> jumps_;  // by row; before the first, the source number is the row
  std::uint64_t deleted_ = 0;
};

}  // namespace exporta
