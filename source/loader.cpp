#include "source/loader.h"

#include <new>
#include <stdexcept>

#include "source/byte_source.h"
#include "source/dbf_reader.h"
#include "source/xlsx_reader.h"

namespace exporta {

namespace {

bool isZip(std::string_view bytes) {
  return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' &&
         ((bytes[2] == '\3' && bytes[3] == '\4') || (bytes[2] == '\5' && bytes[3] == '\6'));
}

Grid readFile(const std::string& fileName, const RegionalSettings& regional, ReadContext& context) {
  FileSource file(fileName);
  char start[32];
  const std::string_view bytes(start, file.read(0, start, sizeof start));
  if (isZip(bytes)) return readXlsx(file, regional, context);
  if (looksLikeDbf(bytes)) return readDbfFile(file, regional, context);
  throw LoadError("O arquivo '" + fileName + "' não é uma tabela dBase nem uma planilha .xlsx.");
}

}  // namespace

LoadResult carregar_dados_grid(Grid& grid, const std::string& fileName,
                               const RegionalSettings& regional, const LoadLimits& limits,
                               const LoadOptions& options) {
  if (fileName.empty()) throw LoadError("Nenhum arquivo foi informado para carregar na grade.");
  ReadContext context(limits.memoryBudget);
  context.codePage = options.codePage;
  Grid loaded;
  try {
    loaded = readFile(fileName, regional, context);
  } catch (const MemoryBudgetExceeded& e) {
    throw LoadError("O arquivo '" + fileName +
                    "' é grande demais para a grade: precisa de mais memória do que o limite de " +
                    byteSizeText(e.limit()) + " (ajustável em " + kMemoryBudgetVariable + ").");
  } catch (const std::length_error& e) {
    throw LoadError("O arquivo '" + fileName + "' é grande demais para a grade: " + e.what() + ".");
  } catch (const std::bad_alloc&) {
    throw LoadError("Não há memória suficiente para carregar o arquivo '" + fileName + "'.");
  }
  // Only a complete load replaces what the grid holds.
  grid.swap(loaded);
  return {std::move(context.warnings)};
}

LoadResult carregar_dados_grid(Grid& grid, const std::string& fileName,
                               const RegionalSettings& regional, const LoadOptions& options) {
  LoadLimits limits;
  try {
    limits = LoadLimits::standard();
  } catch (const std::invalid_argument& e) {
    throw LoadError(e.what());
  }
  return carregar_dados_grid(grid, fileName, regional, limits, options);
}

}  // namespace exporta
