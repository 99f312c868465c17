#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace exporta::tools {

struct SampleDataOptions {
  // Size of the main registers and documents; items are about three times as many. 0 writes
  // every file with its fields and no record.
  int rows = 200;
  std::uint64_t seed = 1;
  // Products whose ICMS code is neither 017, FFF nor blank. Each one stops the window's products
  // export with a warning box until OK is pressed, so they are off unless asked for.
  bool oddIcmsCodes = false;
  // One row per file that stops its export with a run error (see tools/generator/README.md).
  bool faults = false;
};

constexpr int kMaxSampleRows = 250000;

// The thirteen legacy file names, in the order in which a conversion exports them.
const std::vector<std::string>& sampleFileNames();

// Writes the thirteen legacy files (and the memo file of the clients) into dir, which must
// exist. The same options give the same bytes. Throws std::runtime_error on a write failure or
// rows outside 0..kMaxSampleRows.
void writeSampleData(const std::string& dir, const SampleDataOptions& options);
void writeSampleData(const std::string& dir, int rows, std::uint64_t seed);

}  // namespace exporta::tools
