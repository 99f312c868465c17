#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace exporta::tools {

// A field of a dBase III/IV table. type: 'C' character, 'N' numeric, 'F' float, 'D' date,
// 'L' logical, 'M' memo.
struct DbfField {
  std::string name;  // at most 10 characters
  char type = 'C';
  int length = 10;
  int decimals = 0;
};

// Writes dBase tables the way the legacy system left them, for tests, fuzz seeds, the demo and
// the benchmark.
class DbfWriter {
 public:
  // languageDriver: the header byte that names the code page (0: none declared, read as 850;
  // 0x02: 850; 0x01: 437; 0x03 / 0x57: 1252). Texts are given in UTF-8 and encoded with it.
  explicit DbfWriter(std::vector<DbfField> fields, unsigned char languageDriver = 0x02);

  // One value per field, as text: character and memo in UTF-8; numeric as the digits to store
  // ("12.50", "" for blank); date as "YYYYMMDD" ("" for blank); logical "T", "F" or "" (unset).
  void addRecord(const std::vector<std::string>& values, bool deleted = false);

  // The .DBF bytes; memo fields go to memoBytes() (a dBase III .DBT).
  std::string dbfBytes() const;
  std::string memoBytes() const;
  bool hasMemo() const;

  // Writes path (and the .DBT beside it when there are memo fields).
  void save(const std::string& path) const;

 private:
  std::string encode(const std::string& utf8) const;

  std::vector<DbfField> fields_;
  unsigned char languageDriver_;
  // Code point to byte of the table's code page, sorted by code point (ASCII maps to itself).
  std::vector<std::pair<std::uint32_t, char>> encoding_;
  std::vector<std::string> records_;  // encoded record bytes, deletion flag first
  std::string memo_;                  // .DBT content after the header block
  int memoBlocks_ = 1;
};

}  // namespace exporta::tools
