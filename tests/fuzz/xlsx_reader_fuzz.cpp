// libFuzzer target: any bytes as an .xlsx, either as the zip itself or as workbook parts that
// the target zips (see fuzz_input.h), read within the product's own limits. Errors are
// LoadErrors; anything else is a finding.

#include <cstddef>
#include <cstdint>

#include "source/byte_source.h"
#include "source/loader.h"
#include "source/xlsx_reader.h"
#include "tests/core/reader_fixtures.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace exporta;
  static const RegionalSettings regional = RegionalSettings::brazilian();
  static const LoadLimits limits = LoadLimits::standard();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string zipped;
  std::string_view bytes = input;
  if (input.empty() || input[0] != 'P') {
    zipped = fixtures::zipParts(fuzz::splitXlsxParts(input), /*stored=*/true);
    bytes = zipped;
  }
  MemorySource source(bytes, "fuzz.xlsx");
  ReadContext context(limits.memoryBudget);
  try {
    const Grid grid = readXlsx(source, regional, context);
    fuzz::touchEveryCell(grid);
  } catch (const LoadError&) {
  } catch (const MemoryBudgetExceeded&) {
  }
  return 0;
}
