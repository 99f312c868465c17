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
constexpr std::size_t kDescriptorSize = 32;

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

bool isDBaseIV(unsigned char version) {
  return version == 0x8B || version == 0xCB || version == 0x8E || version == 0x43 ||
         version == 0x63;
}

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
  Logical,
  Memo,
  Binary,
  Integer,
  Currency,
  DateTime,
  Double
};

struct Field {
  std::string name;  // UTF-8
  char type = 'C';
  Kind kind = Kind::Character;
  std::size_t offset = 0;
  std::size_t length = 0;
  bool hidden = false;  // Visual FoxPro system column (_NullFlags)
};

// Records are read this many bytes at a time (whole records, at least one).
constexpr std::size_t kRecordChunk = std::size_t{1} << 20;
// A memo is read at most this far: past it the text is longer than a cell may hold in any
// code page (two bytes per character at most).
constexpr std::size_t kMemoReadLimit = 2 * kMaxCellCharacters + 2;

class DbfReader {
 public:
  DbfReader(const DbfFiles& files, const RegionalSettings& regional, ReadContext& context)
      : source_(files.table),
        fileName_(files.table.name()),
        regional_(regional),
        context_(context),
        missingMemo_(files.missingMemo) {
    if (files.memo) {
      memo_.emplace(*files.memo);
      memoFormat_ = files.memoFormat;
    }
  }

  // Without records: the field names alone, for a look at a table's layout.
  Grid read(bool withRecords = true);

 private:
  [[noreturn]] void invalid(const std::string& reason) const {
    throw LoadError("O arquivo '" + fileName_ + "' não é uma tabela dBase válida: " + reason + ".");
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
  std::string place(const Field& field) const {
    return "campo '" + field.name + "' do registro " + std::to_string(recordNumber_);
  }

  void readFields();
  void appendCell(const Field& field, const unsigned char* p);
  void appendNumber(std::string_view raw);
  void appendDate(std::string_view raw);
  void appendLogical(unsigned char c);
  void appendMemo(const Field& field, const unsigned char* p);
  void appendDateTime(const unsigned char* p);
  void appendDbtMemo(const Field& field, std::uint64_t block);
  void appendFptMemo(const Field& field, std::uint64_t block);
  void appendMemoText(const Field& field, std::uint64_t offset, std::uint64_t length);
  void reportWarnings();

  ByteSource& source_;
  std::string header_;  // the table's header, descriptors included
  const unsigned char* data_ = nullptr;
  const std::string& fileName_;
  const RegionalSettings& regional_;
  ReadContext& context_;
  std::optional<WindowReader> memo_;
  MemoFormat memoFormat_ = MemoFormat::DBase;
  std::string memoHeader_;
  std::string missingMemo_;
  std::uint64_t lostMemos_ = 0;
  CellCuts cuts_;
  std::unique_ptr<TextDecoder> decoder_;
  unsigned char version_ = 0;
  std::size_t headerLength_ = 0;
  std::size_t recordLength_ = 0;
  std::vector<Field> fields_;
  std::string cell_;  // reused for every cell
  std::uint64_t recordNumber_ = 0;
};

Grid DbfReader::read(bool withRecords) {
  const std::uint64_t fileSize = source_.size();
  if (fileSize < kHeaderSize) invalid("o arquivo tem menos de 32 bytes");
  header_.resize(kHeaderSize);
  source_.read(0, header_.data(), kHeaderSize);
  data_ = reinterpret_cast<const unsigned char*>(header_.data());
  version_ = data_[0];
  if (isDBaseSeven(version_)) invalid("tabelas do dBase 7 não são suportadas");
  if (!isKnownVersion(version_)) invalid("a versão " + hexByte(version_) + " não é conhecida");
  const char* codePage = !context_.codePage.empty()   ? context_.codePage.c_str()
                         : dbfCodePageName(data_[29]) ? dbfCodePageName(data_[29])
                                                      : "CP850";
  decoder_ = std::make_unique<TextDecoder>(codePage);
  const std::uint64_t recordCount = le32(data_ + 4);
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
  readFields();

  const std::uint64_t available = fileSize - headerLength_;
  if (available / recordLength_ < recordCount)
    invalid("o arquivo está truncado: o cabeçalho indica " + std::to_string(recordCount) +
            " registros, mas há dados para apenas " + std::to_string(available / recordLength_));

  // The memo file's header block gives its block size; a shorter file is reported at its use.
  if (memo_) memoHeader_ = std::string(memo_->view(0, 512));

  int cols = 0;
  for (const Field& field : fields_) cols += field.hidden ? 0 : 1;
  Grid::Builder builder(cols, &context_.budget);
  for (const Field& field : fields_)
    if (!field.hidden) builder.add(field.name);
  builder.endRow();
  if (!withRecords) return builder.finish();

  const std::size_t perChunk = std::max<std::size_t>(1, kRecordChunk / recordLength_);
  std::string chunk(
      static_cast<std::size_t>(std::min<std::uint64_t>(perChunk, recordCount)) * recordLength_,
      '\0');
  for (std::uint64_t first = 0; first < recordCount; first += perChunk) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(perChunk, recordCount - first));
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
  struct Raw {
    const unsigned char* p;
  };
  std::vector<Raw> raw;
  std::size_t pos = kHeaderSize;
  while (pos < headerLength_ && data_[pos] != 0x0D) {
    if (pos + kDescriptorSize > headerLength_)
      invalid("o cabeçalho termina no meio da descrição de um campo");
    raw.push_back({data_ + pos});
    pos += kDescriptorSize;
  }
  if (raw.empty()) invalid("nenhum campo está definido");

  // Clipper stores character fields longer than 255 bytes with the high byte in "decimals".
  std::size_t plain = 1, extended = 1;
  for (const Raw& r : raw) {
    plain += r.p[16];
    extended += r.p[11] == 'C' ? r.p[16] + 256u * r.p[17] : r.p[16];
  }
  const bool clipper = plain != recordLength_ && extended == recordLength_;

  std::size_t offset = 1;  // after the deletion flag
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const unsigned char* d = raw[i].p;
    Field field;
    std::size_t nameLength = 0;
    while (nameLength < 11 && d[nameLength] != 0) ++nameLength;
    decoder_->append(field.name, std::string_view(reinterpret_cast<const char*>(d), nameLength));
    while (!field.name.empty() && field.name.back() == ' ') field.name.pop_back();
    const std::string label =
        field.name.empty() ? "de número " + std::to_string(i + 1) : "'" + field.name + "'";
    field.type = static_cast<char>(d[11]);
    field.length = clipper && field.type == 'C' ? d[16] + 256u * d[17] : d[16];
    field.offset = offset;
    offset += field.length;
    if (field.length == 0) invalid("o campo " + label + " tem tamanho zero");
    const auto needLength = [&](std::size_t expected) {
      if (field.length != expected)
        invalid("o campo " + label + " do tipo '" + field.type + "' deveria ter " +
                std::to_string(expected) + " bytes, mas tem " + std::to_string(field.length));
    };
    switch (field.type) {
      case 'C':
        field.kind = Kind::Character;
        break;
      case 'N':
      case 'F':
        field.kind = Kind::Number;
        break;
      case 'D':
        field.kind = Kind::Date;
        needLength(8);
        break;
      case 'L':
        field.kind = Kind::Logical;
        break;
      case 'M':
        field.kind = Kind::Memo;
        if (field.length != 4) needLength(10);
        break;
      case 'G':
      case 'P':
        field.kind = Kind::Binary;
        if (field.length != 4) needLength(10);
        break;
      case 'B':
        // A double in Visual FoxPro, a binary memo in dBase.
        if (isFoxPro(version_) && field.length == 8) {
          field.kind = Kind::Double;
        } else {
          field.kind = Kind::Binary;
          if (field.length != 4) needLength(10);
        }
        break;
      case 'I':
        field.kind = Kind::Integer;
        needLength(4);
        break;
      case 'Y':
        field.kind = Kind::Currency;
        needLength(8);
        break;
      case 'T':
        field.kind = Kind::DateTime;
        needLength(8);
        break;
      case '0':
        field.kind = Kind::Binary;
        field.hidden = true;
        break;
      default: {
        const unsigned char t = d[11];
        invalid("o campo " + label + " tem o tipo " +
                (t >= 0x20 && t < 0x7F ? "'" + std::string(1, field.type) + "'" : hexByte(t)) +
                ", que não é suportado");
      }
    }
    // Visual FoxPro marks its system columns; they are not data.
    if (isFoxPro(version_) && (d[18] & 0x01)) field.hidden = true;
    fields_.push_back(std::move(field));
  }
  if (offset > recordLength_)
    invalid("o tamanho do registro (" + std::to_string(recordLength_) +
            " bytes) não comporta os campos (" + std::to_string(offset) + " bytes)");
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
  if (raw.find_first_not_of(std::string_view(" \0", 2)) == raw.npos ||
      raw == "00000000")  // never set
    return;
  int parts[3] = {};
  const int widths[3] = {4, 2, 2};
  std::size_t pos = 0;
  for (int k = 0; k < 3; ++k) {
    for (int w = 0; w < widths[k]; ++w, ++pos) {
      const char c = raw[pos];
      if (c < '0' || c > '9') return storedText(raw);
      parts[k] = parts[k] * 10 + (c - '0');
    }
  }
  if (!isValidDate(parts[0], parts[1], parts[2])) return storedText(raw);
  appendDateTimeText(cell_, CellDateTime{parts[0], parts[1], parts[2]}, regional_);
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
      offset, static_cast<std::size_t>(std::min<std::uint64_t>(length, kMemoReadLimit)));
  decoder_->append(cell_, text);
  // Past the read limit the text is longer than a cell in any code page.
  if (length > kMemoReadLimit && cutToCellLimit(cell_)) cuts_.note(place(field));
}

void DbfReader::appendDbtMemo(const Field& field, std::uint64_t block) {
  const std::uint64_t memoSize = memo_->source().size();
  if (memoSize < 512) badMemo(field, "aponta para um arquivo sem cabeçalho");
  const auto* m = reinterpret_cast<const unsigned char*>(memoHeader_.data());
  std::uint64_t blockSize = 512;
  if (isDBaseIV(version_)) {
    const std::uint32_t declared = le16(m + 20) ? le16(m + 20) : le32(m + 4);
    if (declared > 0 && declared <= 65536) blockSize = declared;
  }
  const std::uint64_t start = block * blockSize;  // at most 10 digits times 64 KiB
  if (start < 512 || start >= memoSize)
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
  for (std::size_t step = 512;; step = std::min(step * 2, kMemoReadLimit)) {
    const std::string_view text = memo_->view(start, step);
    const std::size_t end = text.find('\x1A', scanned);
    if (end != text.npos) return appendMemoText(field, start, end);
    if (text.size() < step || step == kMemoReadLimit) return appendMemoText(field, start, left);
    scanned = text.size();
  }
}

void DbfReader::appendFptMemo(const Field& field, std::uint64_t block) {
  const std::uint64_t memoSize = memo_->source().size();
  if (memoSize < 512) badMemo(field, "aponta para um arquivo sem cabeçalho");
  const auto* m = reinterpret_cast<const unsigned char*>(memoHeader_.data());
  std::uint64_t blockSize = static_cast<std::uint64_t>(m[6]) << 8 | m[7];
  if (blockSize == 0) blockSize = 1;
  const std::uint64_t start = block * blockSize;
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

// The memo file beside a table: same base name, extension .DBT or .FPT in any letter case. The
// spelling that follows the table's own (notas.dbf: notas.dbt; NOTAS.DBF: NOTAS.DBT) wins.
std::array<std::string, 2> memoNames(const std::string& path, bool foxPro) {
  const std::filesystem::path table(path);
  const std::string stem = table.stem().string();
  const std::string extension = table.extension().string();
  const bool lowerCase = extension.size() > 1 && extension == lower(extension);
  std::array<std::string, 2> names{stem + (foxPro ? ".FPT" : ".DBT"),
                                   stem + (foxPro ? ".DBT" : ".FPT")};
  if (lowerCase)
    for (std::string& name : names) name = stem + lower(name.substr(stem.size()));
  return names;
}

std::optional<std::string> findMemoFile(const std::string& path, bool foxPro) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  for (const std::string& name : memoNames(path, foxPro))
    if (auto found = findIgnoringCase(folder, name)) return found;
  return std::nullopt;
}

// The memo file a table expects, for the message when none is there.
std::string memoNameFor(const std::string& path, bool foxPro) {
  return (std::filesystem::path(path).parent_path() / memoNames(path, foxPro)[0]).string();
}

}  // namespace

bool looksLikeDbf(std::string_view bytes) {
  if (bytes.size() < kHeaderSize) return false;
  const auto version = static_cast<unsigned char>(bytes[0]);
  return isKnownVersion(version) || isDBaseSeven(version);
}

Grid readDbf(const DbfFiles& files, const RegionalSettings& regional, ReadContext& context) {
  Grid grid = DbfReader(files, regional, context).read();
  files.table.checkUnchanged();
  if (files.memo) files.memo->checkUnchanged();
  return grid;
}

Grid readDbfHeader(ByteSource& table, const RegionalSettings& regional, ReadContext& context) {
  return DbfReader(DbfFiles(table), regional, context).read(false);
}

Grid readDbfFile(ByteSource& table, const RegionalSettings& regional, ReadContext& context) {
  // Only a table with memo fields needs its memo file: a look at the field descriptors.
  std::string header(static_cast<std::size_t>(std::min<std::uint64_t>(table.size(), 65535)), '\0');
  header.resize(table.read(0, header.data(), header.size()));
  const auto* d = reinterpret_cast<const unsigned char*>(header.data());
  bool hasMemo = false;
  if (looksLikeDbf(header)) {
    const std::size_t headerLength = std::min<std::size_t>(le16(d + 8), header.size());
    for (std::size_t pos = kHeaderSize; pos + kDescriptorSize <= headerLength && d[pos] != 0x0D;
         pos += kDescriptorSize)
      hasMemo = hasMemo || d[pos + 11] == 'M';
  }
  DbfFiles files(table);
  if (!hasMemo) return readDbf(files, regional, context);
  const bool foxPro = isFoxPro(d[0]);
  const auto memoPath = findMemoFile(table.name(), foxPro);
  if (!memoPath) {
    files.missingMemo = memoNameFor(table.name(), foxPro);
    return readDbf(files, regional, context);
  }
  FileSource memo(*memoPath);
  files.memo = &memo;
  if (lower(std::filesystem::path(*memoPath).extension().string()) == ".fpt")
    files.memoFormat = MemoFormat::FoxPro;
  return readDbf(files, regional, context);
}

}  // namespace exporta
