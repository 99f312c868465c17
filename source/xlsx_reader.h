#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/regional/regional_settings.h"
#include "source/grid.h"

namespace exporta {

// Bounds that keep a hostile workbook from taking all memory.
struct XlsxLimits {
  std::uint64_t maxCells = std::uint64_t{1} << 28;      // rows × columns of the used range
  std::uint64_t maxPartBytes = std::uint64_t{1} << 31;  // one unpacked XML part
};

// Reads the used range (A1 to the last row and column holding a value) of the first worksheet
// of an .xlsx workbook held in memory, each value turned into its cell text. Every error is a
// LoadError naming the file.
Grid readXlsx(std::string_view bytes, const std::string& fileName, const RegionalSettings& regional,
              const XlsxLimits& limits = {});

// Whether a number format code shows dates or times (d, m, y, h, s outside quotes, escapes and
// brackets, or an elapsed-time bracket such as [h]).
bool isDateFormatCode(std::string_view code);
// Whether a number format code shows a currency symbol ("$", "€", "R$", [$R$-416]).
bool isCurrencyFormatCode(std::string_view code);

}  // namespace exporta
