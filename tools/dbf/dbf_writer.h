#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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

// The record layout, header and text encoding of one table: the in-memory and the streaming
// writer encode through it, so both give the same bytes for the same records.
class DbfFormat {
 public:
  // languageDriver: the header byte that names the code page (0: none declared, read as 850;
  // 0x02: 850; 0x01: 437; 0x03 / 0x57: 1252).
  DbfFormat(std::vector<DbfField> fields, unsigned char languageDriver);

  const std::vector<DbfField>& fields() const { return fields_; }
  bool hasMemo() const { return hasMemo_; }
  std::size_t headerLength() const { return 32 + 32 * fields_.size() + 1; }
  std::size_t recordLength() const { return recordLength_; }

  // The .DBF header for a table of records records.
  std::string header(std::uint32_t records) const;
  // The record bytes, deletion flag first (values as DbfWriter::addRecord takes them). Memo
  // texts are appended to memo as whole 512-byte blocks numbered from nextBlock, which advances.
  std::string record(const std::vector<std::string>& values, bool deleted, std::string& memo,
                     std::uint32_t& nextBlock) const;
  // One cell's bytes, padded to its field's width. Memo fields have no cell of their own.
  std::string cell(std::size_t field, const std::string& value) const;
  // The text of a cell of record (UTF-8, without the padding).
  std::string cellText(std::string_view record, std::size_t field) const;
  std::size_t cellOffset(std::size_t field) const { return offsets_[field]; }

  // The cell of a memo field whose text, already in the code page, goes to memo as whole
  // 512-byte blocks numbered from nextBlock, which advances.
  std::string memoCell(std::size_t field, std::string encodedText, std::string& memo,
                       std::uint32_t& nextBlock) const;
  static std::string memoHeader(std::uint32_t nextBlock);
  // The memo file beside a table: its name with .DBT, in the extension's letter case.
  static std::string memoPath(const std::string& tablePath);

 private:
  std::string encode(const std::string& utf8) const;
  // A memo text as its blocks: the text, two 0x1A and zeros up to a whole block.
  static std::string memoBlocks(std::string encodedText);
  std::string cellBytes(std::size_t field, const std::string& value, std::string* memo,
                        std::uint32_t* nextBlock) const;

  std::vector<DbfField> fields_;
  std::vector<std::size_t> offsets_;
  std::size_t recordLength_ = 1;
  bool hasMemo_ = false;
  unsigned char languageDriver_;
  // Code point to byte of the table's code page, sorted by code point (ASCII maps to itself).
  std::vector<std::pair<std::uint32_t, char>> encoding_;
  std::string decoding_[128];  // bytes 0x80..0xFF in UTF-8, empty where the page has none
};

// Writes dBase tables the way the legacy system left them, for tests, fuzz seeds, the demo and
// the benchmark. Holds the table in memory; DbfStreamWriter writes a large one as it comes.
class DbfWriter {
 public:
  // Texts are given in UTF-8 and encoded with the code page languageDriver names.
  explicit DbfWriter(std::vector<DbfField> fields, unsigned char languageDriver = 0x02);

  // One value per field, as text: character and memo in UTF-8; numeric as the digits to store
  // ("12.50", "" for blank); date as "YYYYMMDD" ("" for blank); logical "T", "F" or "" (unset).
  void addRecord(const std::vector<std::string>& values, bool deleted = false);

  // The .DBF bytes; memo fields go to memoBytes() (a dBase III .DBT).
  std::string dbfBytes() const;
  std::string memoBytes() const;
  bool hasMemo() const { return format_.hasMemo(); }

  // Writes path (and the .DBT beside it when there are memo fields).
  void save(const std::string& path) const;

 private:
  DbfFormat format_;
  std::string records_;  // encoded records, one after the other
  std::uint32_t recordCount_ = 0;
  std::string memo_;  // .DBT content after the header block
  std::uint32_t memoBlocks_ = 1;
};

// Writes a table straight to its file (and the .DBT beside it): records go out as they are
// added, so memory stays the same however many there are. The header is written by close()
// only; until then the file starts with a blank header that no reader takes for a table, so a
// run that fails half way never leaves a file that looks complete.
class DbfStreamWriter {
 public:
  DbfStreamWriter(const std::string& path, std::vector<DbfField> fields,
                  unsigned char languageDriver = 0x02);
  ~DbfStreamWriter();
  DbfStreamWriter(const DbfStreamWriter&) = delete;
  DbfStreamWriter& operator=(const DbfStreamWriter&) = delete;
  DbfStreamWriter(DbfStreamWriter&&) noexcept;
  DbfStreamWriter& operator=(DbfStreamWriter&&) noexcept;

  // As DbfWriter::addRecord.
  void addRecord(const std::vector<std::string>& values, bool deleted = false);
  std::size_t size() const { return recordCount_; }
  const DbfFormat& format() const { return format_; }

  // Records already added, read back and changed in place.
  std::string record(std::size_t index);
  void setCell(std::size_t index, std::size_t field, const std::string& value);  // not memo
  void swapRecords(std::size_t a, std::size_t b);
  // Appends a copy of a record, as adding its values again would: memo texts get new blocks.
  void addCopy(std::size_t index, bool deleted);

  // Finishes both files; throws when anything could not be written.
  void close();

  class File;

 private:
  std::uint64_t recordOffset(std::size_t index) const;
  void append(std::string record);

  DbfFormat format_;
  std::unique_ptr<File> dbf_;
  std::unique_ptr<File> memo_;
  std::uint32_t recordCount_ = 0;
  std::uint32_t memoBlocks_ = 1;
};

}  // namespace exporta::tools
