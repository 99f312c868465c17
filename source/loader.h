#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/regional/regional_settings.h"
#include "source/grid.h"
#include "source/load_limits.h"

namespace exporta {

// A file that cannot be read into the grid. The message names the file.
class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How to read: an iconv code page ("CP850") that overrides every DBF's header byte, for shops
// whose files carry a wrong or empty one. Empty: the header decides.
struct LoadOptions {
  std::string codePage;
};

// What a load that succeeded has to say: things the user should know although the file loaded.
struct LoadResult {
  std::vector<std::string> warnings;
};

// Copies the used range of the file (a dBase table or the first worksheet of an .xlsx) into
// the grid. The kind is told by the file's content, not its name. On any error the grid keeps
// what it held. A file whose grid would pass the memory budget is refused.
LoadResult carregar_dados_grid(Grid& grid, const std::string& fileName,
                               const RegionalSettings& regional, const LoadLimits& limits,
                               const LoadOptions& options = {});
// The same within the standard limits (LoadLimits::standard()).
LoadResult carregar_dados_grid(Grid& grid, const std::string& fileName,
                               const RegionalSettings& regional, const LoadOptions& options = {});

// Row 0 of the file's grid, its field names, read as carregar_dados_grid reads the file but
// without a table's records. Errors as carregar_dados_grid's.
Grid carregar_cabecalho(const std::string& fileName, const RegionalSettings& regional,
                        const LoadOptions& options = {});

// A table with memo fields whose memo file (.DBT or .FPT beside it, any case) is not there: the
// path it was looked for at. Its memos would load empty. None for a sheet, a table without memo
// fields, or one whose memo file is there. A LoadError when the file cannot be opened.
std::optional<std::string> missingMemoFile(const std::string& fileName);

// The fields of a loaded legacy file: a table's field count. A sheet has no fields of its own:
// the width of its header row, up to its last filled cell, stands for them (the used range may
// be wider because of a value below).
int fieldCount(const Grid& grid);

}  // namespace exporta
