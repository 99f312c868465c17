/*
 * Loads a file into a grid and turns the failures it expects into LoadError messages for the user.
 * The public functions build a ReadContext with the budget and code page and pass it to
 * readChecked, which calls readFile and translates what that throws. readFile looks at the first
 * bytes to choose the reader. The warnings collected in the context on the way reach the caller
 * through LoadResult.
 */
#include "source/loader.h"

#include <new>
#include <stdexcept>

#include "source/byte_source.h"
#include "source/dbf_reader.h"
#include "source/ole_file.h"
#include "source/xlsx_reader.h"

namespace exporta {

namespace {

// "PK\3\4" opens an archive's first entry; "PK\5\6" is the end record, with which an archive
// without entries begins.
bool isZip(std::string_view bytes) {
  return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' &&
         ((bytes[2] == '\3' && bytes[3] == '\4') || (bytes[2] == '\5' && bytes[3] == '\6'));
}

enum class Part { Whole, Header };

Grid readFile(const std::string& fileName, const RegionalSettings& regional, ReadContext& context,
              Part part) {
  FileSource file(fileName);
  char start[32];
  // The view covers just the bytes that were read, so a file shorter than 32 bytes is never judged
  // by uninitialized ones.
  const std::string_view bytes(start, file.read(0, start, sizeof start));
  // A sheet's header row is known only with its used range: it is read whole.
  if (isZip(bytes)) return readXlsx(file, regional, context);
  if (looksLikeDbf(bytes))
    return part == Part::Header ? readDbfHeader(file, regional, context)
                                : readDbfFile(file, regional, context);
  // The signature test uses the bytes at hand; the directory is walked only when it matches. A
  // compound file without that stream gets the general message below.
  if (isCompoundFile(bytes) && holdsEncryptedPackage(file))
    throw LoadError("O arquivo '" + fileName +
                    "' não pode ser lido: a planilha está protegida por senha; salve-a sem senha.");
  throw LoadError("O arquivo '" + fileName + "' não é uma tabela dBase nem uma planilha .xlsx.");
}

// Reads the file with every failure as a LoadError naming it.
Grid readChecked(const std::string& fileName, const RegionalSettings& regional,
                 ReadContext& context, Part part) {
  if (fileName.empty()) throw LoadError("Nenhum arquivo foi informado para carregar na grade.");
  try {
    // A LoadError from the readers matches none of the handlers below and passes through with its
    // own message.
    return readFile(fileName, regional, context, part);
  } catch (const MemoryBudgetExceeded& e) {
    throw LoadError("O arquivo '" + fileName +
                    "' é grande demais para a grade: precisa de mais memória do que o limite de " +
                    byteSizeText(e.limit()) + " (ajustável em " + kMemoryBudgetVariable + ").");
  } catch (const std::length_error& e) {
    throw LoadError("O arquivo '" + fileName + "' é grande demais para a grade: " + e.what() + ".");
  } catch (const std::bad_alloc&) {
    throw LoadError("Não há memória suficiente para carregar o arquivo '" + fileName + "'.");
  }
}

// Turns an invalid budget variable into a LoadError, so that callers have one exception type to
// handle.
LoadLimits standardLimits() {
  try {
    return LoadLimits::standard();
  } catch (const std::invalid_argument& e) {
    throw LoadError(e.what());
  }
}

}  // namespace

LoadResult carregar_dados_grid(Grid& grid, const std::string& fileName,
                               const RegionalSettings& regional, const LoadLimits& limits,
                               const LoadOptions& options) {
  ReadContext context(limits.memoryBudget);
  context.codePage = options.codePage;
  // When this throws, the swap is not reached and the context's warnings are dropped with it.
  Grid loaded = readChecked(fileName, regional, context, Part::Whole);
  // Only a complete load replaces what the grid holds.
  grid.swap(loaded);
  return {std::move(context.warnings)};
}

LoadResult carregar_dados_grid(Grid& grid, const std::string& fileName,
                               const RegionalSettings& regional, const LoadOptions& options) {
  // The limits are worked out before the file is opened, so an invalid budget variable is reported
  // first, whatever the file's state.
  return carregar_dados_grid(grid, fileName, regional, standardLimits(), options);
}

// Returns the grid alone: warnings collected while reading the header are not passed on.
Grid carregar_cabecalho(const std::string& fileName, const RegionalSettings& regional,
                        const LoadOptions& options) {
  ReadContext context(standardLimits().memoryBudget);
  context.codePage = options.codePage;
  return readChecked(fileName, regional, context, Part::Header);
}

std::optional<std::string> missingMemoFile(const std::string& fileName) {
  FileSource file(fileName);
  char start[32];
  if (!looksLikeDbf(std::string_view(start, file.read(0, start, sizeof start))))
    return std::nullopt;
  // Passes the open source instead of the name, which selects the reader's overload and not this
  // function again.
  return missingMemoFile(file);
}

int fieldCount(const Grid& grid) {
  if (grid.sourceKind() == Grid::SourceKind::Record) return grid.colCount();
  // Empty cells are dropped from the right end only: a header "A", "", "C", "" has width 3. A
  // header row with no filled cell gives 0.
  int width = grid.colCount();
  while (width > 0 && grid.cell(width - 1, 0).empty()) --width;
  return width;
}

}  // namespace exporta
