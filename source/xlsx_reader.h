#pragma once

#include <string_view>

#include "platform/regional/regional_settings.h"
#include "source/byte_source.h"
#include "source/grid.h"
#include "source/load_limits.h"

namespace exporta {

// Reads the used range (A1 to the last row and column holding a value) of the first worksheet
// of an .xlsx workbook, each value turned into its cell text. The sheet and its shared strings
// are read as a stream, so memory follows the grid, not the XML. Every error is a LoadError
// naming the file.
Grid readXlsx(ByteSource& source, const RegionalSettings& regional, ReadContext& context);

// Whether a number format code shows dates or times (d, m, y, h, s outside quotes, escapes and
// brackets, or an elapsed-time bracket such as [h]).
bool isDateFormatCode(std::string_view code);
// Whether a number format code shows a currency symbol ("$", "€", "R$", [$R$-416]).
bool isCurrencyFormatCode(std::string_view code);

}  // namespace exporta
