#pragma once

#include <string>

#include "export/mapping/vocabulary.h"

namespace exporta {

// The unit of an item or product from the legacy unit cell: the first three characters,
// upper-cased and cleaned; "UN" when blank; the few spellings the new system knows become its
// own unit ("pc." gives "PC", "CJ" gives "KIT", "169" gives "UN"); anything else stays.
std::string unidade(const Text& cell);

}  // namespace exporta
