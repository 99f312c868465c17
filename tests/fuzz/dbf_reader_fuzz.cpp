// libFuzzer target: any bytes as a dBase table with its memo file, read within the product's
// own limits. Errors are LoadErrors; anything else (a crash, another exception, a sanitizer
// report) is a finding.

#include <cstddef>
#include <cstdint>

#include "source/byte_source.h"
#include "source/dbf_reader.h"
#include "source/loader.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace exporta;
  static const RegionalSettings regional = RegionalSettings::brazilian();
  static const LoadLimits limits = LoadLimits::standard();
  const auto input =
      fuzz::splitDbfInput(std::string_view(reinterpret_cast<const char*>(data), size));
  MemorySource table(input.table, "fuzz.dbf"), memo(input.memo, "fuzz.dbt");
  DbfFiles files(table);
  if (input.utf8) files.codePage = "UTF-8";
  if (input.memoKind) {
    files.memo = &memo;
    files.memoFormat = input.memoKind == 2 ? MemoFormat::FoxPro : MemoFormat::DBase;
  } else {
    files.missingMemo = "fuzz.dbt";
  }
  ReadContext context(limits.memoryBudget);
  try {
    const Grid grid = readDbf(files, regional, context);
    fuzz::touchEveryCell(grid);
  } catch (const LoadError&) {
  } catch (const MemoryBudgetExceeded&) {
  }
  return 0;
}
