#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace exporta::tools {

// A field of a table. type: 'C' character, 'N' numeric, 'F' float, 'D' date, 'L' logical,
// 'M' memo in every layout; dBase 7 also 'I' long, '+' autoincrement, 'O' double, '@'
// timestamp, 'B' binary and 'G' OLE memo; Visual FoxPro also 'I' integer, 'Y' currency, 'T'
// date-time, 'B' double, 'V' varchar, 'Q' varbinary, 'W' blob, 'G' general.
struct DbfField {
  std::string name;  // at most 10 characters (31 in dBase 7)
  char type = 'C';
  int length = 10;  // only where the type leaves it open: C, N, F, V, Q
  int decimals = 0;
  bool nullable = false;  // Visual FoxPro: the field may hold kDbfNull
};

// A value that stands for NULL in a nullable Visual FoxPro field.
inline const std::string kDbfNull("\0NULL\0", 6);

// How a table and its memo file are laid out, as each family of programs writes them.
enum class DbfLayout {
  DBase3,        // version 0x03/0x83; .DBT of 512-byte blocks, each text closed by 0x1A 0x1A
  DBase4,        // version 0x03/0x8B; .DBT blocks of memoBlockSize bytes with their length
  DBase7,        // version 0x04/0x8C, 48-byte descriptors, language-driver name; .DBT as DBase4
  VisualFoxPro,  // version 0x30/0x32, field flags, _NullFlags, backlink; .FPT of memoBlockSize
};

struct DbfOptions {
  DbfLayout layout = DbfLayout::DBase3;
  // The header byte that names the code page (0: none declared, read as 850; 0x02: 850;
  // 0x01: 437; 0x03 / 0x57: 1252).
  unsigned char languageDriver = 0x02;
  std::string languageDriverName;  // dBase 7: "DBWINUS0", "DB850PT0"...
  // The page the texts are written in when it is not the driver's (a .cpg names it): "UTF-8",
  // "CP1252"...
  std::string codePage;
  unsigned memoBlockSize = 512;  // DBase4, DBase7 (the header is block 0) and VisualFoxPro
};

// The record layout, header and text encoding of one table: the in-memory and the streaming
// writer encode through it, so both give the same bytes for the same records.
class DbfFormat {
 public:
  DbfFormat(std::vector<DbfField> fields, unsigned char languageDriver);
  DbfFormat(std::vector<DbfField> fields, DbfOptions options);

  const std::vector<DbfField>& fields() const { return fields_; }
  const DbfOptions& options() const { return options_; }
  bool hasMemo() const { return hasMemo_; }
  std::size_t headerLength() const;
  std::size_t recordLength() const { return recordLength_; }

  // The .DBF header for a table of records records.
  std::string header(std::uint32_t records) const;
  // The record bytes, deletion flag first (values as DbfWriter::addRecord takes them). Memo
  // texts are appended to memo as whole blocks numbered from nextBlock, which advances.
  std::string record(const std::vector<std::string>& values, bool deleted, std::string& memo,
                     std::uint32_t& nextBlock) const;
  // One cell's bytes, padded to its field's width. Memo fields have no cell of their own.
  std::string cell(std::size_t field, const std::string& value) const;
  // The text of a cell of record (UTF-8, without the padding), for the text kinds.
  std::string cellText(std::string_view record, std::size_t field) const;
  std::size_t cellOffset(std::size_t field) const { return offsets_[field]; }

  // The cell of a memo field whose text, already in the code page, goes to memo as whole
  // blocks numbered from nextBlock, which advances.
  std::string memoCell(std::size_t field, std::string encodedText, std::string& memo,
                       std::uint32_t& nextBlock) const;
  // The memo file's header block(s), and the first block after them.
  std::string memoHeader(std::uint32_t nextBlock) const;
  std::uint32_t firstMemoBlock() const;
  // The memo file beside a table: its name with .DBT (.FPT for Visual FoxPro), in the
  // extension's letter case.
  std::string memoPath(const std::string& tablePath) const;

 private:
  std::string encode(const std::string& utf8) const;
  // A memo's bytes as its blocks, of the layout's kind; type: Visual FoxPro's block type.
  std::string memoBlocks(std::string bytes, std::uint32_t type) const;
  std::string cellBytes(std::size_t field, const std::string& value, std::string* memo,
                        std::uint32_t* nextBlock) const;
  std::size_t descriptorCount() const { return fields_.size() + (nullFlagsLength_ ? 1 : 0); }

  std::vector<DbfField> fields_;
  DbfOptions options_;
  std::vector<std::size_t> offsets_;
  std::vector<int> lengthBits_, nullBits_;  // per field, in _NullFlags; -1: none
  std::size_t nullFlagsLength_ = 0;         // Visual FoxPro's _NullFlags, last in the record
  std::size_t recordLength_ = 1;
  bool hasMemo_ = false;
  bool utf8_ = false;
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
  DbfWriter(std::vector<DbfField> fields, DbfOptions options);

  // One value per field, as text: character, varchar and memo in UTF-8; numeric as the digits
  // to store ("12.50", "" for blank); date as "YYYYMMDD" ("" for blank); logical "T", "F" or ""
  // (unset); integer, long, autoincrement, double and currency as decimal text ("-7", "2.5",
  // "12.3450"); date-time and timestamp as "YYYYMMDDhhmmss" with optional milliseconds
  // ("YYYYMMDDhhmmssmmm"); varbinary, blob and binary memos as their bytes; "" leaves binary
  // kinds at zero bytes. kDbfNull in a nullable field: NULL.
  void addRecord(const std::vector<std::string>& values, bool deleted = false);

  // The .DBF bytes; memo fields go to memoBytes() (.DBT or .FPT of the layout).
  std::string dbfBytes() const;
  std::string memoBytes() const;
  bool hasMemo() const { return format_.hasMemo(); }

  // Writes path (and the memo file beside it when there are memo fields).
  void save(const std::string& path) const;
  const DbfFormat& format() const { return format_; }

 private:
  DbfFormat format_;
  std::string records_;  // encoded records, one after the other
  std::uint32_t recordCount_ = 0;
  std::string memo_;  // memo file content after the header
  std::uint32_t memoBlocks_;
};

// Writes a dBase III table straight to its file (and the .DBT beside it): records go out as they
// are added, so memory stays the same however many there are. The header is written by close()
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
