#pragma once

// How a fuzz input is cut into the files a reader sees. Shared by the fuzz targets and the seed
// generator so that seeds start where the targets look.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "source/grid.h"

namespace exporta::fuzz {

// DBF input: one byte for the memo kind (0 none, 1 .DBT, 2 .FPT; plus 3 for a table whose .cpg
// names UTF-8), four bytes (little-endian) for the length of the table, the table, then the
// memo file.
struct DbfInput {
  int memoKind = 0;
  bool utf8 = false;
  std::string_view table;
  std::string_view memo;
};

inline DbfInput splitDbfInput(std::string_view data) {
  DbfInput input;
  if (data.size() < 5) {
    input.table = data;
    return input;
  }
  input.memoKind = static_cast<unsigned char>(data[0]) % 3;
  input.utf8 = static_cast<unsigned char>(data[0]) / 3 % 2 == 1;
  std::size_t length = 0;
  for (int k = 4; k >= 1; --k) length = length << 8 | static_cast<unsigned char>(data[k]);
  data.remove_prefix(5);
  if (length > data.size()) length = data.size();
  input.table = data.substr(0, length);
  input.memo = data.substr(length);
  return input;
}

inline std::string joinDbfInput(int memoKind, const std::string& table, const std::string& memo,
                                bool utf8 = false) {
  std::string out(1, static_cast<char>(memoKind + (utf8 ? 3 : 0)));
  const auto length = static_cast<std::uint32_t>(table.size());
  for (int k = 0; k < 4; ++k) out += static_cast<char>(length >> (8 * k) & 0xFF);
  return out + table + memo;
}

// XLSX input: a zip as it is, or (first byte not 'P') the parts of a workbook separated by a
// NUL byte, in the order of kXlsxPartNames, zipped by the target. The second form lets the
// fuzzer reach the XML without fighting the zip checksums.
inline const std::vector<std::string>& xlsxPartNames() {
  static const std::vector<std::string> names{
      "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml",       "xl/styles.xml",
      "xl/workbook.xml",          "xl/_rels/workbook.xml.rels", "_rels/.rels"};
  return names;
}

inline std::vector<std::pair<std::string, std::string>> splitXlsxParts(std::string_view data) {
  std::vector<std::pair<std::string, std::string>> parts;
  const auto& names = xlsxPartNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::size_t end = i + 1 < names.size() ? data.find('\0') : data.npos;
    const std::string_view part = data.substr(0, end);
    if (!part.empty()) parts.emplace_back(names[i], std::string(part));
    if (end == data.npos) break;
    data.remove_prefix(end + 1);
  }
  return parts;
}

// Where touchEveryCell leaves its sum: a volatile, so that the compiler cannot drop the reads.
inline volatile std::size_t touchedCellsSink = 0;

// Reads every cell, so that a bad offset shows under the sanitizers.
inline void touchEveryCell(const Grid& grid) {
  std::size_t total = 0;
  for (int r = 0; r < grid.rowCount(); ++r)
    for (int c = 0; c < grid.colCount(); ++c) total += grid.cell(c, r).size();
  touchedCellsSink = total;
}

}  // namespace exporta::fuzz
