#include "source/loader.h"

#include <new>
#include <stdexcept>

#include "source/dbf_reader.h"
#include "source/mapped_file.h"
#include "source/xlsx_reader.h"

namespace exporta {

namespace {

bool isZip(std::string_view bytes) {
  return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' &&
         ((bytes[2] == '\3' && bytes[3] == '\4') || (bytes[2] == '\5' && bytes[3] == '\6'));
}

Grid readFile(const std::string& fileName, const RegionalSettings& regional) {
  const MappedFile file(fileName);
  const std::string_view bytes = file.bytes();
  if (isZip(bytes)) return readXlsx(bytes, fileName, regional);
  if (looksLikeDbf(bytes)) return readDbfFile(fileName, bytes, regional);
  throw LoadError("O arquivo '" + fileName + "' não é uma tabela dBase nem uma planilha .xlsx.");
}

}  // namespace

LoadResult carregar_dados_grid(Grid& grid, const std::string& fileName,
                               const RegionalSettings& regional) {
  if (fileName.empty()) throw LoadError("Nenhum arquivo foi informado para carregar na grade.");
  Grid loaded;
  try {
    loaded = readFile(fileName, regional);
  } catch (const std::length_error& e) {
    throw LoadError("O arquivo '" + fileName + "' é grande demais para a grade: " + e.what() + ".");
  } catch (const std::bad_alloc&) {
    throw LoadError("Não há memória suficiente para carregar o arquivo '" + fileName + "'.");
  }
  // Only a complete load replaces what the grid holds.
  grid.swap(loaded);
  return {};
}

}  // namespace exporta
