#include "source/dbf_reader.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "source/byte_source.h"
#include "source/cell_text.h"
#include "source/dbf_code_page.h"
#include "source/file_names.h"
#include "source/load_limits.h"
#include "source/loader.h"
#include "source/text_decoder.h"

namespace exporta {

namespace {

constexpr std::size_t kHeaderSize = 32;

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(le32(p)) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}
std::uint32_t be32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

std::uint64_t be64(const unsigned char* p) {
  return static_cast<std::uint64_t>(be32(p)) << 32 | be32(p + 4);
}

bool isKnownVersion(unsigned char version) {
  switch (version) {
    case 0x03:  // dBase III / IV / FoxPro, no memo
    case 0x30:  // Visual FoxPro
    case 0x31:  // Visual FoxPro, autoincrement
    case 0x32:  // Visual FoxPro, varchar
    case 0x43:  // dBase IV SQL table
    case 0x63:  // dBase IV SQL system
    case 0x83:  // dBase III with .DBT
    case 0x8B:  // dBase IV with .DBT
    case 0x8E:  // dBase IV with SQL table
    case 0xCB:  // dBase IV SQL with memo
    case 0xE5:  // Clipper SMT memo
    case 0xF5:  // FoxPro 2 with .FPT
    case 0xFB:  // FoxBASE
      return true;
    default:
      return false;
  }
}

// Level 7 tables have another header layout.
bool isDBaseSeven(unsigned char version) { return version == 0x04 || version == 0x8C; }

bool isFoxPro(unsigned char version) {
  return version == 0x30 || version == 0x31 || version == 0x32 || version == 0xF5 ||
         version == 0xFB;
}

// Tables whose .DBT gives its block size in its header.
bool hasSizedMemoBlocks(unsigned char version) {
  return version == 0x8B || version == 0xCB || version == 0x8E || version == 0x43 ||
         version == 0x63 || isDBaseSeven(version);
}

// Where the field descriptors start and how long each is.
struct DescriptorLayout {
  std::size_t first, size;
  std::size_t name, type, length, decimals;  // offsets within a descriptor
  std::size_t nameLength;
};
constexpr DescriptorLayout kDescriptors{32, 32, 0, 11, 16, 17, 11};
constexpr DescriptorLayout kDBaseSevenDescriptors{68, 48, 0, 32, 33, 34, 32};

// A field's value without the blanks and NULs that pad it on either side.
std::string_view withoutBlanks(std::string_view raw) {
  std::size_t begin = 0, end = raw.size();
  while (begin < end && (raw[begin] == ' ' || raw[begin] == '\0')) ++begin;
  while (end > begin && (raw[end - 1] == ' ' || raw[end - 1] == '\0')) --end;
  return raw.substr(begin, end - begin);
}

std::string hexByte(unsigned char b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[b >> 4] + kHex[b & 15];
}

// How a field's bytes become a cell.
enum class Kind {
  Character,
  Number,
  Date,
  WideDate,  // a date field wider than 8 bytes: its first 8
  Logical,
  Memo,
  Binary,  // no text: pictures, OLE objects, binary memos, varbinary, width 0
  Integer,
  Currency,
  DateTime,
  Double,
  Varchar,      // Visual FoxPro: its length in its last byte when _NullFlags says so
  LongBE,       // dBase 7 long and autoincrement
  DoubleBE,     // dBase 7 double
  TimestampBE,  // dBase 7 timestamp
};

struct Field {
  std::string name;  // UTF-8
  char type = 'C';
  Kind kind = Kind::Character;
  std::size_t offset = 0;
  std::size_t length = 0;
  bool hidden = false;  // Visual FoxPro system column (_NullFlags)
  bool nullable = false;
  // Bits of the record's _NullFlags: the varchar's "shorter than the field" and its NULL.
  int lengthBit = -1, nullBit = -1;
};

// Records are read this many bytes at a time (whole records, at least one).
constexpr std::size_t kRecordChunk = std::size_t{1} << 20;

// Days of the calendar the readers show: 01/01/0001 to 31/12/9999.
const std::int64_t kFirstDay = serialDayFromDate(1, 1, 1);
const std::int64_t kLastDay = serialDayFromDate(9999, 12, 31);

enum class DateText { Blank, Valid, Invalid };

// An 8-character dBase date, YYYYMMDD; blanks or zeros for a date never set.
DateText parseDate(std::string_view raw, CellDateTime& date) {
  if (raw.find_first_not_of(std::string_view(" \0", 2)) == raw.npos || raw == "00000000")
    return DateText::Blank;
  int parts[3] = {};
  const int widths[3] = {4, 2, 2};
  std::size_t pos = 0;
  for (int k = 0; k < 3; ++k) {
    for (int w = 0; w < widths[k]; ++w, ++pos) {
      const char c = raw[pos];
      if (c < '0' || c > '9') return DateText::Invalid;
      parts[k] = parts[k] * 10 + (c - '0');
    }
  }
  if (!isValidDate(parts[0], parts[1], parts[2])) return DateText::Invalid;
  date = CellDateTime{parts[0], parts[1], parts[2]};
  return DateText::Valid;
}

class DbfReader {
 public:
  // fileCodePage: the .cpg's page, empty when there is none.
  DbfReader(ByteSource& table, const std::string& fileCodePage, const RegionalSettings& regional,
            ReadContext& context)
      : source_(table),
        fileName_(table.name()),
        fileCodePage_(fileCodePage),
        regional_(regional),
        context_(context) {}

  // Reads and checks the header and the field descriptors; warnings for what is odd in them.
  void readHeader();
  bool hasMemoFields() const { return hasMemoFields_; }
  bool isFoxProTable() const { return isFoxPro(version_); }
  // The memo file, or none with the name looked for (empty: memos are not missed).
  void useMemo(ByteSource* memo, MemoFormat format, const std::string& missing);
  // Without records: the field names alone, for a look at a table's layout.
  Grid read(bool withRecords = true);

 private:
  [[noreturn]] void invalid(const std::string& reason) const {
    throw LoadError("O arquivo '" + fileName_ + "' não é uma tabela dBase válida: " + reason + ".");
  }
  void warn(const std::string& what) {
    context_.warnings.push_back("O arquivo '" + fileName_ + "' " + what + ".");
  }
  // Legacy data is dirty: a value that does not parse shows what the field stores, and the
  // conversion that reads the cell later reports it with its place.
  void storedText(std::string_view raw) {
    cell_.clear();
    decoder_->append(cell_, withoutBlanks(raw));
  }
  [[noreturn]] void badMemo(const Field& field, const std::string& reason) {
    throw LoadError("O arquivo de memos '" + memo_->source().name() +
                    "' está corrompido: o campo '" + field.name + "' do registro " +
                    std::to_string(recordNumber_) + " " + reason + ".");
  }
  [[noreturn]] void unsupported(const Field& field, const std::string& label) const {
    const auto t = static_cast<unsigned char>(field.type);
    invalid("o campo " + label + " tem o tipo " +
            (t >= 0x20 && t < 0x7F ? "'" + std::string(1, field.type) + "'" : hexByte(t)) +
            ", que não é suportado");
  }
  std::string place(const Field& field) const {
    return "campo '" + field.name + "' do registro " + std::to_string(recordNumber_);
  }

  const char* codePage() const;
  void readFields();
  void setKind(Field& field, const std::string& label);
  void assignNullFlags();
  void readMemoHeader();
  void appendCell(const Field& field, const unsigned char* p);
  void appendNumber(std::string_view raw);
  void appendDate(std::string_view raw);
  void appendWideDate(std::string_view raw);
  void appendLogical(unsigned char c);
  void appendMemo(const Field& field, const unsigned char* p);
  void appendDateTime(const unsigned char* p);
  void appendVarchar(const Field& field, const unsigned char* p);
  void appendTimestamp(const unsigned char* p);
  void appendDbtMemo(const Field& field, std::uint64_t block);
  void appendFptMemo(const Field& field, std::uint64_t block);
  void appendMemoText(const Field& field, std::uint64_t offset, std::uint64_t length);
  void reportWarnings();

  ByteSource& source_;
  std::string header_;  // the table's header, descriptors included
  const unsigned char* data_ = nullptr;
  const std::string& fileName_;
  std::string fileCodePage_;
  const RegionalSettings& regional_;
  ReadContext& context_;
  std::optional<WindowReader> memo_;
  MemoFormat memoFormat_ = MemoFormat::DBase;
  std::uint64_t memoBlockSize_ = 512;
  std::uint64_t memoHeaderSize_ = 512;  // what the memo file holds at least before its blocks
  std::string missingMemo_;
  std::uint64_t lostMemos_ = 0;
  CellCuts cuts_;
  std::unique_ptr<TextDecoder> decoder_;
  // A memo is read at most this far: past it the text is longer than a cell may hold in the
  // table's code page.
  std::size_t memoReadLimit_ = 2 * kMaxCellCharacters + 2;
  unsigned char version_ = 0;
  std::uint64_t recordCount_ = 0;
  std::size_t headerLength_ = 0;
  std::size_t recordLength_ = 0;
  std::vector<Field> fields_;
  bool hasMemoFields_ = false;
  std::size_t nullFlagsOffset_ = 0, nullFlagsLength_ = 0;  // the _NullFlags field; 0: none
  std::string cell_;                                       // reused for every cell
  std::uint64_t recordNumber_ = 0;
};

const char* DbfReader::codePage() const {
  if (!context_.codePage.empty()) return context_.codePage.c_str();
  if (!fileCodePage_.empty()) return fileCodePage_.c_str();
  if (isDBaseSeven(version_) && headerLength_ >= 64) {
    const std::string_view name(header_.data() + 32, 32);
    if (const char* page = dbfCodePageFromDriverName(name)) return page;
  }
  if (const char* page = dbfCodePageName(data_[29])) return page;
  return "CP850";
}

void DbfReader::readHeader() {
  const std::uint64_t fileSize = source_.size();
  if (fileSize < kHeaderSize) invalid("o arquivo tem menos de 32 bytes");
  header_.resize(kHeaderSize);
  source_.read(0, header_.data(), kHeaderSize);
  data_ = reinterpret_cast<const unsigned char*>(header_.data());
  version_ = data_[0];
  if (!isKnownVersion(version_) && !isDBaseSeven(version_))
    invalid("a versão " + hexByte(version_) + " não é conhecida");
  recordCount_ = le32(data_ + 4);
  headerLength_ = le16(data_ + 8);
  recordLength_ = le16(data_ + 10);
  if (headerLength_ > fileSize)
    invalid("o cabeçalho indica " + std::to_string(headerLength_) + " bytes, mas o arquivo tem " +
            std::to_string(fileSize));
  if (headerLength_ > kHeaderSize) {
    header_.resize(headerLength_);
    source_.read(kHeaderSize, header_.data() + kHeaderSize, headerLength_ - kHeaderSize);
    data_ = reinterpret_cast<const unsigned char*>(header_.data());
  }
  const char* page = codePage();
  decoder_ = std::make_unique<TextDecoder>(page);
  if (std::string_view(page) == "UTF-8") memoReadLimit_ = 4 * kMaxCellCharacters + 4;
  readFields();

  const std::uint64_t available = fileSize - headerLength_;
  if (available / recordLength_ < recordCount_)
    invalid("o arquivo está truncado: o cabeçalho indica " + std::to_string(recordCount_) +
            " registros, mas há dados para apenas " + std::to_string(available / recordLength_));
}

void DbfReader::useMemo(ByteSource* memo, MemoFormat format, const std::string& missing) {
  missingMemo_ = missing;
  if (!memo) return;
  memo_.emplace(*memo);
  memoFormat_ = format;
  readMemoHeader();
}

// The memo file's header gives its block size; a file too short for it is reported at the
// first memo that needs it, so that a table whose memos are all blank loses nothing.
void DbfReader::readMemoHeader() {
  const std::string_view view = memo_->view(0, 512);
  const auto* m = reinterpret_cast<const unsigned char*>(view.data());
  if (memoFormat_ == MemoFormat::FoxPro) {
    memoBlockSize_ = view.size() >= 8 ? static_cast<std::uint64_t>(m[6]) << 8 | m[7] : 0;
    if (memoBlockSize_ == 0) memoBlockSize_ = 1;
    return;
  }
  // dBase IV and later: the block size the header gives, the header being block 0 (Borland's
  // engine writes blocks of 64 bytes).
  if (hasSizedMemoBlocks(version_) && view.size() >= 22) {
    const std::uint32_t declared = le16(m + 20) ? le16(m + 20) : le32(m + 4);
    if (declared > 0 && declared <= 65536) {
      memoBlockSize_ = declared;
      memoHeaderSize_ = std::min<std::uint64_t>(declared, 512);
    }
  }
}

Grid DbfReader::read(bool withRecords) {
  int cols = 0;
  for (const Field& field : fields_) cols += field.hidden ? 0 : 1;
  Grid::Builder builder(cols, &context_.budget);
  for (const Field& field : fields_)
    if (!field.hidden) builder.add(field.name);
  builder.endRow();
  if (!withRecords) return builder.finish();

  const std::size_t perChunk = std::max<std::size_t>(1, kRecordChunk / recordLength_);
  std::string chunk(
      static_cast<std::size_t>(std::min<std::uint64_t>(perChunk, recordCount_)) * recordLength_,
      '\0');
  for (std::uint64_t first = 0; first < recordCount_; first += perChunk) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(perChunk, recordCount_ - first));
    source_.read(headerLength_ + first * recordLength_, chunk.data(), count * recordLength_);
    const auto* record = reinterpret_cast<const unsigned char*>(chunk.data());
    for (std::size_t k = 0; k < count; ++k, record += recordLength_) {
      recordNumber_ = first + k + 1;
      if (record[0] == '*') {
        builder.skipDeleted();
        continue;
      }
      builder.setSourceNumber(recordNumber_);
      for (const Field& field : fields_) {
        if (field.hidden) continue;
        cell_.clear();
        appendCell(field, record + field.offset);
        if (cell_.size() > kMaxCellCharacters && cutToCellLimit(cell_)) cuts_.note(place(field));
        builder.add(cell_);
      }
      builder.endRow();
    }
  }
  reportWarnings();
  return builder.finish();
}

void DbfReader::reportWarnings() {
  cuts_.report(context_, fileName_);
  if (lostMemos_ == 0) return;
  context_.warnings.push_back("O arquivo de memos '" + missingMemo_ + "' não foi encontrado: " +
                              (lostMemos_ == 1
                                   ? "um memo de '" + fileName_ + "' ficou vazio na grade."
                                   : std::to_string(lostMemos_) + " memos de '" + fileName_ +
                                         "' ficaram vazios na grade."));
}

void DbfReader::readFields() {
  const DescriptorLayout& layout = isDBaseSeven(version_) ? kDBaseSevenDescriptors : kDescriptors;
  std::vector<const unsigned char*> raw;
  // Clipper stores character fields longer than 255 bytes with the high byte in "decimals".
  std::size_t plain = 1, extended = 1;
  std::size_t pos = layout.first;
  while (pos < headerLength_ && data_[pos] != 0x0D) {
    // Xbase++ ends the list with 0x00: where no whole descriptor follows, or the fields so far
    // fill the record, a 0x00 is that end and not a field without a name.
    if (data_[pos] == 0x00 && (pos + layout.size > headerLength_ || plain == recordLength_ ||
                               extended == recordLength_)) {
      warn(
          "termina a lista de campos com o byte 0x00, e não com 0x0D; os campos foram lidos até "
          "ali");
      break;
    }
    if (pos + layout.size > headerLength_)
      invalid("o cabeçalho termina no meio da descrição de um campo");
    const unsigned char* d = data_ + pos;
    raw.push_back(d);
    plain += d[layout.length];
    extended +=
        d[layout.type] == 'C' ? d[layout.length] + 256u * d[layout.decimals] : d[layout.length];
    pos += layout.size;
  }
  if (raw.empty()) invalid("nenhum campo está definido");
  const bool clipper =
      !isDBaseSeven(version_) && plain != recordLength_ && extended == recordLength_;

  std::size_t offset = 1;  // after the deletion flag
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const unsigned char* d = raw[i];
    Field field;
    std::size_t nameLength = 0;
    while (nameLength < layout.nameLength && d[layout.name + nameLength] != 0) ++nameLength;
    decoder_->append(field.name,
                     std::string_view(reinterpret_cast<const char*>(d + layout.name), nameLength));
    while (!field.name.empty() && field.name.back() == ' ') field.name.pop_back();
    const std::string label =
        field.name.empty() ? "de número " + std::to_string(i + 1) : "'" + field.name + "'";
    field.type = static_cast<char>(d[layout.type]);
    const unsigned length = d[layout.length];
    field.length = clipper && field.type == 'C' ? length + 256u * d[layout.decimals] : length;
    field.offset = offset;
    offset += field.length;
    if (isFoxPro(version_)) {
      // Visual FoxPro marks its system columns; they are not data.
      field.hidden = (d[18] & 0x01) != 0;
      field.nullable = (d[18] & 0x02) != 0;
    }
    if (field.length == 0) {
      field.kind = Kind::Binary;
      warn("tem o campo " + label + " com tamanho zero; a coluna ficou vazia na grade");
    } else {
      setKind(field, label);
    }
    fields_.push_back(std::move(field));
  }
  if (offset > recordLength_)
    invalid("o tamanho do registro (" + std::to_string(recordLength_) +
            " bytes) não comporta os campos (" + std::to_string(offset) + " bytes)");
  assignNullFlags();
}

void DbfReader::setKind(Field& field, const std::string& label) {
  const auto needLength = [&](std::size_t expected) {
    if (field.length != expected)
      invalid("o campo " + label + " do tipo '" + field.type + "' deveria ter " +
              std::to_string(expected) + " bytes, mas tem " + std::to_string(field.length));
  };
  const auto memoPointer = [&] {
    if (field.length != 4) needLength(10);
  };
  const bool seven = isDBaseSeven(version_);
  switch (field.type) {
    case 'C':
      field.kind = Kind::Character;
      break;
    case 'N':
    case 'F':
      field.kind = Kind::Number;
      break;
    case 'D':
      if (field.length > 8) {
        field.kind = Kind::WideDate;
        warn("tem o campo de data " + label + " com " + std::to_string(field.length) +
             " bytes, e não 8; as datas foram lidas dos 8 primeiros");
      } else {
        field.kind = Kind::Date;
        needLength(8);
      }
      break;
    case 'L':
      field.kind = Kind::Logical;
      break;
    case 'M':
      field.kind = Kind::Memo;
      hasMemoFields_ = true;
      memoPointer();
      break;
    case 'G':
    case 'P':
    case 'W':
      field.kind = Kind::Binary;
      memoPointer();
      break;
    case 'B':
      // A double in Visual FoxPro, a binary memo in dBase.
      if (isFoxPro(version_) && field.length == 8) {
        field.kind = Kind::Double;
      } else {
        field.kind = Kind::Binary;
        memoPointer();
      }
      break;
    case 'I':
      field.kind = seven ? Kind::LongBE : Kind::Integer;
      needLength(4);
      break;
    case '+':
      if (!seven) return unsupported(field, label);
      field.kind = Kind::LongBE;
      needLength(4);
      break;
    case 'O':
      if (!seven) return unsupported(field, label);
      field.kind = Kind::DoubleBE;
      needLength(8);
      break;
    case '@':
      if (!seven) return unsupported(field, label);
      field.kind = Kind::TimestampBE;
      needLength(8);
      break;
    case 'Y':
      field.kind = Kind::Currency;
      needLength(8);
      break;
    case 'T':
      field.kind = Kind::DateTime;
      needLength(8);
      break;
    case 'V':
      field.kind = Kind::Varchar;
      break;
    case 'Q':
      field.kind = Kind::Binary;  // varbinary
      break;
    case '0':
      field.kind = Kind::Binary;
      field.hidden = true;
      break;
    default:
      unsupported(field, label);
  }
}

void DbfReader::assignNullFlags() {
  // The last system field of type '0' holds, bit by bit from the lowest, for each field in
  // order: a varchar's or varbinary's "shorter than the field" bit, then the NULL bit of each
  // field that may be NULL.
  const Field* flags = nullptr;
  for (const Field& field : fields_)
    if (field.type == '0' && field.hidden) flags = &field;
  if (!flags) {
    // Nothing tells a varchar's length: it reads as a character field.
    for (Field& field : fields_)
      if (field.kind == Kind::Varchar) field.kind = Kind::Character;
    return;
  }
  nullFlagsOffset_ = flags->offset;
  nullFlagsLength_ = flags->length;
  const int bits = static_cast<int>(std::min<std::size_t>(nullFlagsLength_, 1024) * 8);
  int next = 0;
  for (Field& field : fields_) {
    if (&field == flags || field.type == '0') continue;
    const int lengthBit = field.type == 'V' || field.type == 'Q' ? next++ : -1;
    const int nullBit = field.nullable ? next++ : -1;
    field.lengthBit = lengthBit < bits ? lengthBit : -1;
    field.nullBit = nullBit < bits ? nullBit : -1;
  }
}

void DbfReader::appendCell(const Field& field, const unsigned char* p) {
  const std::string_view raw(reinterpret_cast<const char*>(p), field.length);
  switch (field.kind) {
    case Kind::Character: {
      std::size_t end = raw.size();
      while (end > 0 && (raw[end - 1] == ' ' || raw[end - 1] == '\0')) --end;
      decoder_->append(cell_, raw.substr(0, end));
      break;
    }
    case Kind::Number:
      appendNumber(raw);
      break;
    case Kind::Date:
      appendDate(raw);
      break;
    case Kind::WideDate:
      appendWideDate(raw);
      break;
    case Kind::Logical:
      appendLogical(p[0]);
      break;
    case Kind::Memo:
      appendMemo(field, p);
      break;
    case Kind::Binary:
      break;  // pictures and OLE objects have no text
    case Kind::Integer:
      appendIntegerText(cell_, static_cast<std::int32_t>(le32(p)));
      break;
    case Kind::Currency:
      appendCurrencyText(cell_, static_cast<std::int64_t>(le64(p)), regional_);
      break;
    case Kind::DateTime:
      appendDateTime(p);
      break;
    case Kind::Double: {
      double value;
      const std::uint64_t bits = le64(p);
      std::memcpy(&value, &bits, sizeof value);
      appendNumberText(cell_, value, regional_);
      break;
    }
    case Kind::Varchar:
      appendVarchar(field, p);
      break;
    case Kind::LongBE: {
      // Big-endian with the sign bit flipped, so that the bytes sort as the numbers do; zero
      // bytes: never set.
      const std::uint32_t bits = be32(p);
      if (bits != 0) appendIntegerText(cell_, static_cast<std::int32_t>(bits ^ 0x80000000u));
      break;
    }
    case Kind::DoubleBE: {
      // Big-endian, the sign bit set on a positive value and every bit inverted on a negative
      // one, so that the bytes sort as the numbers do; zero bytes: never set.
      std::uint64_t bits = be64(p);
      if (bits == 0) break;
      bits = bits >> 63 ? bits & ~(std::uint64_t{1} << 63) : ~bits;
      double value;
      std::memcpy(&value, &bits, sizeof value);
      appendNumberText(cell_, value, regional_);
      break;
    }
    case Kind::TimestampBE:
      appendTimestamp(p);
      break;
  }
}

void DbfReader::appendNumber(std::string_view raw) {
  if (appendDecimalDigitsText(cell_, raw, regional_)) return;
  const std::string_view text = withoutBlanks(raw);
  if (text.empty()) return;  // blank: no value
  // Only the characters of a stored number; from_chars alone would also take "nan" or "inf".
  char buffer[512];
  std::size_t n = 0;
  std::size_t i = 0;
  if (text[i] == '+') ++i;
  if (text.size() - i > sizeof buffer) return storedText(raw);
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == ',') c = '.';
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return storedText(raw);  // "******": dBase's mark of a value too wide for its field
    buffer[n++] = c;
  }
  double value = 0;
  const auto result = std::from_chars(buffer, buffer + n, value);
  if (result.ec != std::errc() || result.ptr != buffer + n) return storedText(raw);
  appendNumberText(cell_, value, regional_);
}

void DbfReader::appendDate(std::string_view raw) {
  CellDateTime date;
  switch (parseDate(raw, date)) {
    case DateText::Blank:
      return;
    case DateText::Valid:
      return appendDateTimeText(cell_, date, regional_);
    case DateText::Invalid:
      return storedText(raw);
  }
}

void DbfReader::appendWideDate(std::string_view raw) {
  CellDateTime date;
  const DateText first = parseDate(raw.substr(0, 8), date);
  if (first == DateText::Valid) return appendDateTimeText(cell_, date, regional_);
  storedText(raw);  // blank: nothing
}

void DbfReader::appendLogical(unsigned char c) {
  switch (c) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
      cell_ += logicalText(true);
      return;
    case 'F':
    case 'f':
    case 'N':
    case 'n':
      cell_ += logicalText(false);
      return;
    case '?':
    case ' ':
    case '\0':
      return;  // not set
    default:
      storedText(std::string_view(reinterpret_cast<const char*>(&c), 1));
  }
}

void DbfReader::appendDateTime(const unsigned char* p) {
  const std::uint32_t julianDay = le32(p);
  const std::uint32_t milliseconds = le32(p + 4);
  if (julianDay == 0 && milliseconds == 0) return;  // empty
  // Julian day 2415019 is 30/12/1899; years 1 to 9999 only.
  if (julianDay < 1721426 || julianDay > 5373484 || milliseconds >= 86400000u)
    return storedText(std::string_view(reinterpret_cast<const char*>(p), 8));
  CellDateTime value = dateFromSerialDay(static_cast<std::int64_t>(julianDay) - 2415019);
  const std::uint32_t seconds = milliseconds / 1000;
  value.hour = static_cast<int>(seconds / 3600);
  value.minute = static_cast<int>(seconds / 60 % 60);
  value.second = static_cast<int>(seconds % 60);
  appendDateTimeText(cell_, value, regional_);
}

void DbfReader::appendVarchar(const Field& field, const unsigned char* p) {
  const std::string_view raw(reinterpret_cast<const char*>(p), field.length);
  const unsigned char* flags = p - field.offset + nullFlagsOffset_;
  const auto bit = [&](int n) { return n >= 0 && (flags[n / 8] >> (n % 8) & 1) != 0; };
  if (bit(field.nullBit)) return;  // NULL
  std::size_t length = field.length;
  if (bit(field.lengthBit)) length = std::min<std::size_t>(p[field.length - 1], field.length - 1);
  decoder_->append(cell_, raw.substr(0, length));
}

void DbfReader::appendTimestamp(const unsigned char* p) {
  // A big-endian double: milliseconds, 01/01/0001 being day 1. Zero bytes: never set.
  const std::uint64_t bits = be64(p);
  if (bits == 0) return;
  double milliseconds;
  std::memcpy(&milliseconds, &bits, sizeof milliseconds);
  constexpr double kDay = 86400000.0;
  const double days = static_cast<double>(kLastDay - kFirstDay + 2);
  if (!(milliseconds >= kDay) || !(milliseconds < days * kDay))
    return storedText(std::string_view(reinterpret_cast<const char*>(p), 8));
  const auto whole = static_cast<std::int64_t>(milliseconds);
  CellDateTime value = dateFromSerialDay(kFirstDay + whole / 86400000 - 1);
  const std::int64_t seconds = whole % 86400000 / 1000;  // milliseconds are not shown
  value.hour = static_cast<int>(seconds / 3600);
  value.minute = static_cast<int>(seconds / 60 % 60);
  value.second = static_cast<int>(seconds % 60);
  appendDateTimeText(cell_, value, regional_);
}

void DbfReader::appendMemo(const Field& field, const unsigned char* p) {
  std::uint64_t block = 0;
  if (field.length == 4) {
    block = le32(p);
  } else {
    const std::string_view raw(reinterpret_cast<const char*>(p), field.length);
    for (char c : raw) {
      if (c == ' ' || c == '\0') continue;
      if (c < '0' || c > '9') return storedText(raw);
      block = block * 10 + static_cast<unsigned>(c - '0');
    }
  }
  if (block == 0) return;  // no memo
  if (!memo_) {
    // No memo file beside the table: the cell stays empty and the load says so.
    if (!missingMemo_.empty()) ++lostMemos_;
    return;
  }
  if (memoFormat_ == MemoFormat::FoxPro)
    appendFptMemo(field, block);
  else
    appendDbtMemo(field, block);
}

void DbfReader::appendMemoText(const Field& field, std::uint64_t offset, std::uint64_t length) {
  const std::string_view text = memo_->view(
      offset, static_cast<std::size_t>(std::min<std::uint64_t>(length, memoReadLimit_)));
  decoder_->append(cell_, text);
  // Past the read limit the text is longer than a cell.
  if (length > memoReadLimit_ && cutToCellLimit(cell_)) cuts_.note(place(field));
}

void DbfReader::appendDbtMemo(const Field& field, std::uint64_t block) {
  const std::uint64_t memoSize = memo_->source().size();
  if (memoSize < memoHeaderSize_) badMemo(field, "aponta para um arquivo sem cabeçalho");
  const std::uint64_t start = block * memoBlockSize_;  // at most 10 digits times 64 KiB
  if (start < memoHeaderSize_ || start >= memoSize)
    badMemo(field, "aponta para o bloco " + std::to_string(block) + ", fora do arquivo");
  const std::uint64_t left = memoSize - start;
  const std::string_view head = memo_->view(start, 8);
  const auto* b = reinterpret_cast<const unsigned char*>(head.data());
  if (head.size() >= 8 && b[0] == 0xFF && b[1] == 0xFF && b[2] == 0x08 && b[3] == 0x00) {
    // dBase IV block: its length counts the 8 bytes of the block header.
    const std::uint64_t length = le32(b + 4);
    if (length < 8) return;
    if (length > left)
      badMemo(field, "tem " + std::to_string(length) + " bytes, além do fim do arquivo");
    appendMemoText(field, start + 8, length - 8);
    return;
  }
  // dBase III: the text runs to the 0x1A terminator, or to the end of the file. It is looked
  // for in growing steps: most memos are short, and one without its terminator may not take
  // more than a cell holds.
  std::size_t scanned = 0;
  for (std::size_t step = 512;; step = std::min(step * 2, memoReadLimit_)) {
    const std::string_view text = memo_->view(start, step);
    const std::size_t end = text.find('\x1A', scanned);
    if (end != text.npos) return appendMemoText(field, start, end);
    if (text.size() < step || step == memoReadLimit_) return appendMemoText(field, start, left);
    scanned = text.size();
  }
}

void DbfReader::appendFptMemo(const Field& field, std::uint64_t block) {
  const std::uint64_t memoSize = memo_->source().size();
  if (memoSize < 512) badMemo(field, "aponta para um arquivo sem cabeçalho");
  const std::uint64_t start = block * memoBlockSize_;
  if (start < 512 || start > memoSize || memoSize - start < 8)
    badMemo(field, "aponta para o bloco " + std::to_string(block) + ", fora do arquivo");
  const std::string_view head = memo_->view(start, 8);
  const auto* b = reinterpret_cast<const unsigned char*>(head.data());
  const std::uint32_t type = be32(b);
  const std::uint64_t length = be32(b + 4);
  if (length > memoSize - start - 8)
    badMemo(field, "tem " + std::to_string(length) + " bytes, além do fim do arquivo");
  if (type != 1) return;  // pictures and objects have no text
  appendMemoText(field, start + 8, length);
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A file beside a table: same base name, one of the given extensions (in capitals, in order of
// preference) in any letter case. The spelling that follows the table's own (notas.dbf:
// notas.dbt; NOTAS.DBF: NOTAS.DBT) wins.
std::vector<std::string> siblingNames(const std::string& path,
                                      const std::vector<const char*>& extensions) {
  const std::filesystem::path table(path);
  const std::string stem = table.stem().string();
  const std::string extension = table.extension().string();
  const bool lowerCase = extension.size() > 1 && extension == lower(extension);
  std::vector<std::string> names;
  for (const char* e : extensions) names.push_back(stem + (lowerCase ? lower(e) : e));
  return names;
}

std::optional<std::string> findSibling(const std::string& path,
                                       const std::vector<const char*>& extensions) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  for (const std::string& name : siblingNames(path, extensions))
    if (auto found = findIgnoringCase(folder, name)) return found;
  return std::nullopt;
}

std::vector<const char*> memoExtensions(bool foxPro) {
  return foxPro ? std::vector<const char*>{".FPT", ".DBT"}
                : std::vector<const char*>{".DBT", ".FPT"};
}

// Where a memo file that is not there was looked for: the spelling that follows the table's own.
std::string expectedMemoPath(const std::string& table, bool foxPro) {
  const std::string name = siblingNames(table, memoExtensions(foxPro))[0];
  return (std::filesystem::path(table).parent_path() / name).string();
}

// The code page that the .cpg beside the table names, when there is one and no page is forced;
// a .cpg that names no page the reader knows is a warning, and the header decides.
std::string codePageBeside(ByteSource& table, ReadContext& context) {
  if (!context.codePage.empty()) return {};
  const auto path = findSibling(table.name(), {".CPG"});
  if (!path) return {};
  FileSource file(*path);
  char text[64];
  const std::string_view content(text, file.read(0, text, sizeof text));
  file.checkUnchanged();
  if (const char* page = codePageFromCpgText(content)) return page;
  std::string shown;
  appendValidUtf8(shown, content.substr(0, content.find_first_of("\r\n")));
  context.warnings.push_back(
      "O arquivo '" + *path + "' não nomeia um código de página conhecido ('" + shown +
      "'); a tabela '" + table.name() + "' foi lida no código de página do seu cabeçalho.");
  return {};
}

}  // namespace

bool looksLikeDbf(std::string_view bytes) {
  if (bytes.size() < kHeaderSize) return false;
  const auto version = static_cast<unsigned char>(bytes[0]);
  return isKnownVersion(version) || isDBaseSeven(version);
}

Grid readDbf(const DbfFiles& files, const RegionalSettings& regional, ReadContext& context) {
  DbfReader reader(files.table, files.codePage, regional, context);
  reader.readHeader();
  reader.useMemo(files.memo, files.memoFormat, files.missingMemo);
  Grid grid = reader.read();
  files.table.checkUnchanged();
  if (files.memo) files.memo->checkUnchanged();
  return grid;
}

Grid readDbfHeader(ByteSource& table, const RegionalSettings& regional, ReadContext& context) {
  DbfReader reader(table, codePageBeside(table, context), regional, context);
  reader.readHeader();
  return reader.read(false);
}

Grid readDbfFile(ByteSource& table, const RegionalSettings& regional, ReadContext& context) {
  DbfReader reader(table, codePageBeside(table, context), regional, context);
  reader.readHeader();
  // Only a table with memo fields needs its memo file.
  std::optional<FileSource> memo;
  if (reader.hasMemoFields()) {
    const bool foxPro = reader.isFoxProTable();
    if (const auto path = findSibling(table.name(), memoExtensions(foxPro))) {
      memo.emplace(*path);
      reader.useMemo(&*memo,
                     lower(std::filesystem::path(*path).extension().string()) == ".fpt"
                         ? MemoFormat::FoxPro
                         : MemoFormat::DBase,
                     {});
    } else {
      reader.useMemo(nullptr, MemoFormat::DBase, expectedMemoPath(table.name(), foxPro));
    }
  }
  Grid grid = reader.read();
  table.checkUnchanged();
  if (memo) memo->checkUnchanged();
  return grid;
}

std::optional<std::string> missingMemoFile(ByteSource& table) {
  // A look at the header alone (a descriptor list is under 64 KB): its warnings and refusals
  // belong to the load itself.
  ReadContext quiet(std::uint64_t{16} << 20);
  DbfReader reader(table, {}, RegionalSettings::brazilian(), quiet);
  try {
    reader.readHeader();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const bool foxPro = reader.isFoxProTable();
  if (!reader.hasMemoFields() || findSibling(table.name(), memoExtensions(foxPro)))
    return std::nullopt;
  return expectedMemoPath(table.name(), foxPro);
}

}  // namespace exporta
