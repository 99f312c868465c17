#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace exporta {

// What a load may take, so that a small hostile file cannot take the machine: a cell holds at
// most as many characters as the spreadsheet programs allow, and the grid (with what a reader
// keeps beside it while it works) stays within a memory budget.

inline constexpr std::size_t kMaxCellCharacters = 32767;

// Cuts UTF-8 text to kMaxCellCharacters code points; true when it was longer.
bool cutToCellLimit(std::string& text);

// The environment variable that sets the budget: bytes, or a number with K, M or G.
inline constexpr const char* kMemoryBudgetVariable = "EXPORTA_LIMITE_MEMORIA";

struct LoadLimits {
  std::uint64_t memoryBudget = 0;

  // The budget from EXPORTA_LIMITE_MEMORIA, or a quarter of the machine's memory. A value
  // that is not a size is an error (std::invalid_argument with the user's message).
  static LoadLimits standard();
};

// "512M" -> 536870912; nullopt when the text is not a size.
std::optional<std::uint64_t> parseByteSize(std::string_view text);
// A size as the messages show it: "512 MB", "1,5 GB", "64 KB".
std::string byteSizeText(std::uint64_t bytes);

class MemoryBudgetExceeded : public std::runtime_error {
 public:
  explicit MemoryBudgetExceeded(std::uint64_t limit)
      : std::runtime_error("limite de memória da grade excedido"), limit_(limit) {}
  std::uint64_t limit() const { return limit_; }

 private:
  std::uint64_t limit_;
};

class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t limit) : limit_(limit) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  void charge(std::uint64_t bytes) {
    if (bytes > limit_ - used_) throw MemoryBudgetExceeded(limit_);
    used_ += bytes;
  }
  void release(std::uint64_t bytes) { used_ -= bytes < used_ ? bytes : used_; }
  std::uint64_t limit() const { return limit_; }
  std::uint64_t used() const { return used_; }

 private:
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
};

// What a reader works with beside its input: the budget and the warnings for the user.
struct ReadContext {
  explicit ReadContext(std::uint64_t memoryBudget) : budget(memoryBudget) {}
  MemoryBudget budget;
  std::vector<std::string> warnings;
  // An iconv name that every DBF is read in, whatever its header says; empty: the header decides.
  std::string codePage;
};

// Counts the values cut to the cell limit in one file and says so once.
class CellCuts {
 public:
  void note(const std::string& where) {
    if (count_++ == 0) first_ = where;
  }
  // Nothing when no value was cut.
  void report(ReadContext& context, const std::string& fileName) const;

 private:
  std::uint64_t count_ = 0;
  std::string first_;
};

}  // namespace exporta
