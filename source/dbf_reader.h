#pragma once

#include <string>
#include <string_view>

#include "platform/regional/regional_settings.h"
#include "source/grid.h"

namespace exporta {

// Our own reader of dBase tables: dBase III/III+/IV, FoxPro and the common Visual FoxPro field
// kinds. Row 0 holds the field names; one row follows per record that is not deleted. Every
// error is a LoadError naming the file.

enum class MemoFormat { DBase, FoxPro };  // .DBT (dBase III and IV blocks) or .FPT

// The memo file of a table, already in memory.
struct MemoFile {
  std::string_view bytes;
  std::string fileName;
  MemoFormat format = MemoFormat::DBase;
};

// Whether the bytes start like a dBase table (a known version byte and a whole header).
bool looksLikeDbf(std::string_view bytes);

// Reads a table held in memory; memo is the .DBT/.FPT beside it, or nullptr (memo cells empty).
Grid readDbf(std::string_view bytes, const std::string& fileName, const RegionalSettings& regional,
             const MemoFile* memo = nullptr);

// Reads the table at path (already in memory as bytes), with the memo file found beside it:
// same base name, extension .DBT or .FPT in any letter case.
Grid readDbfFile(const std::string& path, std::string_view bytes, const RegionalSettings& regional);

}  // namespace exporta
