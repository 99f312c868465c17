// libFuzzer target: any bytes as a dBase table with its memo file. Errors are LoadErrors;
// anything else (a crash, another exception, a sanitizer report) is a finding.

#include <cstddef>
#include <cstdint>

#include "source/dbf_reader.h"
#include "source/loader.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace exporta;
  static const RegionalSettings regional = RegionalSettings::brazilian();
  const auto input =
      fuzz::splitDbfInput(std::string_view(reinterpret_cast<const char*>(data), size));
  const MemoFile memo{input.memo, "fuzz.dbt",
                      input.memoKind == 2 ? MemoFormat::FoxPro : MemoFormat::DBase};
  try {
    const Grid grid = readDbf(input.table, "fuzz.dbf", regional, input.memoKind ? &memo : nullptr);
    fuzz::touchEveryCell(grid);
  } catch (const LoadError&) {
  }
  return 0;
}
