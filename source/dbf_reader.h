#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/regional/regional_settings.h"
#include "source/byte_source.h"
#include "source/grid.h"
#include "source/load_limits.h"

namespace exporta {

// Our own reader of dBase tables: dBase III/III+/IV/5/7, Clipper, FoxPro and Visual FoxPro up
// to 9. Row 0 holds the field names; one row follows per record that is not deleted. Every
// error is a LoadError naming the file; a layout the reader can read although it is not what
// the format prescribes is a warning in the ReadContext.

enum class MemoFormat { DBase, FoxPro };  // .DBT (dBase III and IV blocks) or .FPT

struct DbfFiles {
  explicit DbfFiles(ByteSource& t) : table(t) {}
  ByteSource& table;
  ByteSource* memo = nullptr;  // the .DBT/.FPT beside the table; none: memo cells empty
  MemoFormat memoFormat = MemoFormat::DBase;
  // With no memo file: the one looked for, named in the warning when a memo is lost.
  std::string missingMemo;
  // The code page (an iconv name) that a .cpg file beside the table names; it stands over the
  // header's. Empty: the header decides. ReadContext::codePage stands over both.
  std::string codePage;
};

// Whether the bytes start like a dBase table (a known version byte and a whole header).
bool looksLikeDbf(std::string_view bytes);

Grid readDbf(const DbfFiles& files, const RegionalSettings& regional, ReadContext& context);

// Row 0 alone: the field names, from the header (in the code page of the .cpg beside the table,
// when there is one); the records are not read. The header is checked as a full read checks
// it, the file's size against its record count included.
Grid readDbfHeader(ByteSource& table, const RegionalSettings& regional, ReadContext& context);

// Reads the table with the files found beside it, same base name in any letter case: the memo
// file (.DBT or .FPT) and the .cpg that names the code page.
Grid readDbfFile(ByteSource& table, const RegionalSettings& regional, ReadContext& context);

// The memo file a table with memo fields would be read with and that is not there: the path it
// was looked for at. None when the table has no memo field or its memo file is there.
std::optional<std::string> missingMemoFile(ByteSource& table);

}  // namespace exporta
