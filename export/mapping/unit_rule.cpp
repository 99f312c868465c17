#include "export/mapping/unit_rule.h"

#include <string_view>
#include <vector>

namespace exporta {

namespace {

struct UnitEntry {
  std::string_view unit;
  std::vector<std::string_view> cleaned;  // compared with the cleaned text
  std::string_view raw;                   // compared before cleaning ("º" cleans to "A")
};

// The comparisons are exact, blanks included; no text matches two entries.
const UnitEntry kUnits[] = {
    {"PC", {"PC", "PC.", "PE", "POC"}, "ºPC"},
    {"KIT", {"KIT", "CJ"}, {}},
    {"MT", {"MTS", "MT"}, {}},
    {"PAR", {"PAR", "PR"}, {}},
    {"UN", {"169"}, {}},
};

}  // namespace

std::string unidade(const Text& cell) {
  const Text raw = cell.upper().first(3);
  const Text u = raw.clean();
  if (u.trim().empty()) return "UN";
  for (const UnitEntry& entry : kUnits) {
    for (std::string_view spelling : entry.cleaned)
      if (u == spelling) return std::string(entry.unit);
    if (!entry.raw.empty() && raw == entry.raw) return std::string(entry.unit);
  }
  return u.str();
}

}  // namespace exporta
