/*
 * Holds the arithmetic and the user messages behind the two load limits. The memory budget comes
 * from the environment as text, or from the system's page figures, and ends as a byte count in
 * LoadLimits; byteSizeText turns such a count back into text. The cell limit is applied to one
 * string at a time by cutToCellLimit, while CellCuts collects notes of cuts and report turns them
 * into a single warning, so it belongs after the last note.
 */
#include "source/load_limits.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>

namespace exporta {

bool cutToCellLimit(std::string& text) {
  if (text.size() <= kMaxCellCharacters) return false;  // never more characters than bytes
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
    // The test sees the count before the increment, so it first holds at the lead byte of
    // character 32768. There i is the byte length of the 32767 characters before it, and the cut
    // cannot split a sequence.
    if (characters++ == kMaxCellCharacters) {
      text.resize(i);
      return true;
    }
  }
  return false;
}

std::optional<std::uint64_t> parseByteSize(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::uint64_t value = 0;
  // from_chars takes no sign and skips no blanks, and a number beyond 64 bits comes back in ec.
  // For "512MB" ptr stops at "MB", which loses its B below and gives shift 20; "1,5G" leaves ",5G"
  // and is refused.
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr == text.data()) return std::nullopt;
  std::string_view unit(ptr, static_cast<std::size_t>(text.data() + text.size() - ptr));
  if (!unit.empty() && (unit.back() == 'B' || unit.back() == 'b')) unit.remove_suffix(1);
  int shift = 0;
  if (unit.size() == 1) {
    switch (unit[0]) {
      case 'K':
      case 'k':
        shift = 10;
        break;
      case 'M':
      case 'm':
        shift = 20;
        break;
      case 'G':
      case 'g':
        shift = 30;
        break;
      default:
        return std::nullopt;
    }
  } else if (!unit.empty()) {
    return std::nullopt;
  }
  // Checked before shifting, so no high bit is lost: with G the largest number accepted is
  // 17179869183.
  if (value == 0 || value > (UINT64_MAX >> shift)) return std::nullopt;
  return value << shift;
}

std::string byteSizeText(std::uint64_t bytes) {
  const auto scaled = [&](int shift, const char* unit) {
    // The tenth is cut, not rounded: 1610612736 * 10 >> 30 is 15, whose last digit gives "1,5 GB".
    const std::uint64_t tenths = (bytes * 10 >> shift) % 10;
    std::string text = std::to_string(bytes >> shift);
    if (tenths) text += "," + std::to_string(tenths);
    return text + " " + unit;
  };
  if (bytes >= (std::uint64_t{1} << 30) && bytes < (UINT64_MAX / 10)) return scaled(30, "GB");
  if (bytes >= (std::uint64_t{1} << 20)) return scaled(20, "MB");
  if (bytes >= (std::uint64_t{1} << 10)) return scaled(10, "KB");
  return std::to_string(bytes) + " bytes";
}

LoadLimits LoadLimits::standard() {
  LoadLimits limits;
  // A variable set to an empty string counts as not set.
  if (const char* set = std::getenv(kMemoryBudgetVariable); set && *set) {
    const auto bytes = parseByteSize(set);
    if (!bytes)
      throw std::invalid_argument(std::string("A variável ") + kMemoryBudgetVariable +
                                  " tem o valor inválido '" + set +
                                  "': use um número de bytes, ou de K, M ou G (por exemplo "
                                  "512M).");
    limits.memoryBudget = *bytes;
    return limits;
  }
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  // sysconf answers -1 for a figure it cannot give; the budget is then 1 GiB.
  limits.memoryBudget = pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) *
                                                        static_cast<std::uint64_t>(pageSize) / 4
                                                  : std::uint64_t{1} << 30;
  return limits;
}

void CellCuts::report(ReadContext& context, const std::string& fileName) const {
  if (count_ == 0) return;
  std::string limit = std::to_string(kMaxCellCharacters);  // with the Brazilian grouping
  // Goes from the right in steps of three: "32767" gets its point at position 2 and becomes
  // "32.767".
  for (std::size_t i = limit.size(); i > 3; i -= 3) limit.insert(i - 3, ".");
  context.warnings.push_back(
      count_ == 1 ? "O arquivo '" + fileName + "' tem um valor com mais de " + limit +
                        " caracteres (" + first_ + "); ele foi cortado nesse tamanho."
                  : "O arquivo '" + fileName + "' tem " + std::to_string(count_) +
                        " valores com mais de " + limit + " caracteres (o primeiro: " + first_ +
                        "); eles foram cortados nesse tamanho.");
}

}  // namespace exporta
