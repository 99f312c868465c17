#include "source/dbf_reader.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "source/cell_text.h"
#include "source/dbf_code_page.h"
#include "source/file_names.h"
#include "source/loader.h"
#include "source/mapped_file.h"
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

class DbfReader {
 public:
  DbfReader(std::string_view bytes, const std::string& fileName, const RegionalSettings& regional,
            const MemoFile* memo)
      : bytes_(bytes),
        data_(reinterpret_cast<const unsigned char*>(bytes.data())),
        fileName_(fileName),
        regional_(regional),
        memo_(memo) {}

  Grid read();

 private:
  [[noreturn]] void invalid(const std::string& reason) const {
    throw LoadError("O arquivo '" + fileName_ + "' não é uma tabela dBase válida: " + reason + ".");
  }
  // Legacy data is dirty: a value that does not parse shows what the field stores, and the
  // conversion that reads the cell later reports it with its place.
  void storedText(std::string_view raw) {
    std::size_t begin = 0, end = raw.size();
    while (begin < end && (raw[begin] == ' ' || raw[begin] == '\0')) ++begin;
    while (end > begin && (raw[end - 1] == ' ' || raw[end - 1] == '\0')) --end;
    cell_.clear();
    decoder_->append(cell_, raw.substr(begin, end - begin));
  }
  [[noreturn]] void badMemo(const Field& field, const std::string& reason) const {
    throw LoadError("O arquivo de memos '" + memo_->fileName + "' está corrompido: o campo '" +
                    field.name + "' do registro " + std::to_string(recordNumber_) + " " + reason +
                    ".");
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

  std::string_view bytes_;
  const unsigned char* data_;
  const std::string& fileName_;
  const RegionalSettings& regional_;
  const MemoFile* memo_;
  std::unique_ptr<TextDecoder> decoder_;
  unsigned char version_ = 0;
  std::size_t headerLength_ = 0;
  std::size_t recordLength_ = 0;
  std::vector<Field> fields_;
  std::string cell_;  // reused for every cell
  std::uint64_t recordNumber_ = 0;
};

Grid DbfReader::read() {
  if (bytes_.size() < kHeaderSize) invalid("o arquivo tem menos de 32 bytes");
  version_ = data_[0];
  if (isDBaseSeven(version_)) invalid("tabelas do dBase 7 não são suportadas");
  if (!isKnownVersion(version_)) invalid("a versão " + hexByte(version_) + " não é conhecida");
  decoder_ = std::make_unique<TextDecoder>(dbfCodePageName(data_[29]) ? dbfCodePageName(data_[29])
                                                                      : "CP850");
  const std::uint64_t recordCount = le32(data_ + 4);
  headerLength_ = le16(data_ + 8);
  recordLength_ = le16(data_ + 10);
  if (headerLength_ > bytes_.size())
    invalid("o cabeçalho indica " + std::to_string(headerLength_) + " bytes, mas o arquivo tem " +
            std::to_string(bytes_.size()));
  readFields();

  const std::uint64_t available = bytes_.size() - headerLength_;
  if (available / recordLength_ < recordCount)
    invalid("o arquivo está truncado: o cabeçalho indica " + std::to_string(recordCount) +
            " registros, mas há dados para apenas " + std::to_string(available / recordLength_));

  int cols = 0;
  for (const Field& field : fields_) cols += field.hidden ? 0 : 1;
  Grid::Builder builder(cols);
  builder.reserve((recordCount + 1) * static_cast<std::size_t>(cols), 0);
  for (const Field& field : fields_)
    if (!field.hidden) builder.add(field.name);
  builder.endRow();

  const unsigned char* record = data_ + headerLength_;
  for (recordNumber_ = 1; recordNumber_ <= recordCount; ++recordNumber_, record += recordLength_) {
    if (record[0] == '*') continue;  // deleted
    for (const Field& field : fields_) {
      if (field.hidden) continue;
      cell_.clear();
      appendCell(field, record + field.offset);
      builder.add(cell_);
    }
    builder.endRow();
  }
  return builder.finish();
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
  std::size_t begin = 0, end = raw.size();
  while (begin < end && (raw[begin] == ' ' || raw[begin] == '\0')) ++begin;
  while (end > begin && (raw[end - 1] == ' ' || raw[end - 1] == '\0')) --end;
  if (begin == end) return;  // blank: no value
  // Only the characters of a stored number; from_chars alone would also take "nan" or "inf".
  char buffer[512];
  std::size_t n = 0;
  std::size_t i = begin;
  if (raw[i] == '+') ++i;
  if (end - i > sizeof buffer) return storedText(raw);
  for (; i < end; ++i) {
    char c = raw[i];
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
  if (block == 0 || !memo_) return;  // no memo, or no memo file beside the table
  if (memo_->format == MemoFormat::FoxPro)
    appendFptMemo(field, block);
  else
    appendDbtMemo(field, block);
}

void DbfReader::appendDbtMemo(const Field& field, std::uint64_t block) {
  const std::string_view memo = memo_->bytes;
  const auto* m = reinterpret_cast<const unsigned char*>(memo.data());
  if (memo.size() < 512) badMemo(field, "aponta para um arquivo sem cabeçalho");
  std::uint64_t blockSize = 512;
  if (isDBaseIV(version_)) {
    const std::uint32_t declared = le16(m + 20) ? le16(m + 20) : le32(m + 4);
    if (declared > 0 && declared <= 65536) blockSize = declared;
  }
  const std::uint64_t start = block * blockSize;
  if (start < 512 || start >= memo.size())
    badMemo(field, "aponta para o bloco " + std::to_string(block) + ", fora do arquivo");
  const unsigned char* b = m + start;
  const std::uint64_t left = memo.size() - start;
  if (left >= 8 && b[0] == 0xFF && b[1] == 0xFF && b[2] == 0x08 && b[3] == 0x00) {
    // dBase IV block: its length counts the 8 bytes of the block header.
    const std::uint64_t length = le32(b + 4);
    if (length < 8) return;
    if (length > left)
      badMemo(field, "tem " + std::to_string(length) + " bytes, além do fim do arquivo");
    decoder_->append(cell_, memo.substr(start + 8, length - 8));
    return;
  }
  // dBase III: the text runs to the 0x1A terminator.
  const std::string_view text = memo.substr(start);
  decoder_->append(cell_, text.substr(0, text.find('\x1A')));
}

void DbfReader::appendFptMemo(const Field& field, std::uint64_t block) {
  const std::string_view memo = memo_->bytes;
  const auto* m = reinterpret_cast<const unsigned char*>(memo.data());
  if (memo.size() < 512) badMemo(field, "aponta para um arquivo sem cabeçalho");
  std::uint64_t blockSize = static_cast<std::uint64_t>(m[6]) << 8 | m[7];
  if (blockSize == 0) blockSize = 1;
  const std::uint64_t start = block * blockSize;
  if (start < 512 || start > memo.size() || memo.size() - start < 8)
    badMemo(field, "aponta para o bloco " + std::to_string(block) + ", fora do arquivo");
  const std::uint32_t type = be32(m + start);
  const std::uint64_t length = be32(m + start + 4);
  if (length > memo.size() - start - 8)
    badMemo(field, "tem " + std::to_string(length) + " bytes, além do fim do arquivo");
  if (type != 1) return;  // pictures and objects have no text
  decoder_->append(cell_, memo.substr(start + 8, length));
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The memo file beside a table: same base name, extension .DBT or .FPT in any letter case. The
// spelling that follows the table's own (notas.dbf: notas.dbt; NOTAS.DBF: NOTAS.DBT) wins.
std::optional<std::string> findMemoFile(const std::string& path, bool foxPro) {
  const std::filesystem::path table(path);
  const std::string folder = table.parent_path().string();
  const std::string stem = table.stem().string();
  const std::string extension = table.extension().string();
  const bool lowerCase = extension.size() > 1 && extension == lower(extension);
  for (std::string memoExtension :
       foxPro ? std::array{".FPT", ".DBT"} : std::array{".DBT", ".FPT"}) {
    if (lowerCase) memoExtension = lower(memoExtension);
    if (auto found = findIgnoringCase(folder, stem + memoExtension)) return found;
  }
  return std::nullopt;
}

}  // namespace

bool looksLikeDbf(std::string_view bytes) {
  if (bytes.size() < kHeaderSize) return false;
  const auto version = static_cast<unsigned char>(bytes[0]);
  return isKnownVersion(version) || isDBaseSeven(version);
}

Grid readDbf(std::string_view bytes, const std::string& fileName, const RegionalSettings& regional,
             const MemoFile* memo) {
  return DbfReader(bytes, fileName, regional, memo).read();
}

Grid readDbfFile(const std::string& path, std::string_view bytes,
                 const RegionalSettings& regional) {
  if (!looksLikeDbf(bytes)) return readDbf(bytes, path, regional);  // raises the reason
  // Only a table with memo fields needs its memo file.
  const auto* d = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t headerLength = std::min<std::size_t>(le16(d + 8), bytes.size());
  bool hasMemo = false;
  for (std::size_t pos = kHeaderSize; pos + kDescriptorSize <= headerLength && d[pos] != 0x0D;
       pos += kDescriptorSize)
    hasMemo = hasMemo || d[pos + 11] == 'M';
  if (!hasMemo) return readDbf(bytes, path, regional);

  const auto memoPath = findMemoFile(path, isFoxPro(d[0]));
  if (!memoPath) return readDbf(bytes, path, regional);
  MappedFile memoFile(*memoPath);
  std::string extension = lower(std::filesystem::path(*memoPath).extension().string());
  const MemoFile memo{memoFile.bytes(), *memoPath,
                      extension == ".fpt" ? MemoFormat::FoxPro : MemoFormat::DBase};
  return readDbf(bytes, path, regional, &memo);
}

}  // namespace exporta
