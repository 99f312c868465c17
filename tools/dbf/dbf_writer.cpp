#include "tools/dbf/dbf_writer.h"

#include <iconv.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "source/dbf_code_page.h"

namespace exporta::tools {

namespace {

void putLe16(std::string& out, std::size_t pos, unsigned value) {
  out[pos] = static_cast<char>(value & 0xFF);
  out[pos + 1] = static_cast<char>(value >> 8 & 0xFF);
}

void putLe32(std::string& out, std::size_t pos, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) out[pos + k] = static_cast<char>(value >> (8 * k) & 0xFF);
}

// Decodes one UTF-8 sequence at text[i]; advances i.
std::uint32_t nextCodePoint(const std::string& text, std::size_t& i) {
  const auto b = static_cast<unsigned char>(text[i]);
  int length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (length == 0 || i + length > text.size())
    throw std::invalid_argument("DbfWriter: text is not UTF-8: " + text);
  std::uint32_t cp = length == 1 ? b : b & (0x3F >> (length - 1));
  for (int k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) throw std::invalid_argument("DbfWriter: text is not UTF-8: " + text);
    cp = cp << 6 | (c & 0x3F);
  }
  i += static_cast<std::size_t>(length);
  return cp;
}

}  // namespace

DbfWriter::DbfWriter(std::vector<DbfField> fields, unsigned char languageDriver)
    : fields_(std::move(fields)), languageDriver_(languageDriver) {
  if (fields_.empty()) throw std::invalid_argument("DbfWriter: a table needs a field");
  for (DbfField& field : fields_) {
    if (field.name.empty() || field.name.size() > 10)
      throw std::invalid_argument("DbfWriter: field name must have 1 to 10 characters: " +
                                  field.name);
    switch (field.type) {
      case 'C':
      case 'N':
      case 'F':
        break;
      case 'D':
        field.length = 8;
        break;
      case 'L':
        field.length = 1;
        break;
      case 'M':
        field.length = 10;
        break;
      default:
        throw std::invalid_argument(std::string("DbfWriter: unsupported field type ") + field.type);
    }
    if (field.length < 1 || field.length > 255)
      throw std::invalid_argument("DbfWriter: field length out of range: " + field.name);
  }

  const char* codePage = languageDriver_ == 0 ? "CP850" : dbfCodePageName(languageDriver_);
  if (!codePage || dbfCodePageIsMultiByte(codePage))
    throw std::invalid_argument("DbfWriter: unsupported language driver " +
                                std::to_string(languageDriver_));
  // Every byte of the page decoded once; the inverse table encodes texts.
  iconv_t cd = iconv_open("UTF-32LE", codePage);
  if (cd == reinterpret_cast<iconv_t>(-1))
    throw std::runtime_error(std::string("DbfWriter: iconv cannot convert ") + codePage);
  for (int b = 0x80; b < 256; ++b) {
    char in = static_cast<char>(b);
    char* inPtr = &in;
    std::size_t inLeft = 1;
    unsigned char out[4];
    char* outPtr = reinterpret_cast<char*>(out);
    std::size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
        outLeft != 0)
      continue;  // byte not defined in this page
    const std::uint32_t cp =
        out[0] | out[1] << 8 | out[2] << 16 | static_cast<std::uint32_t>(out[3]) << 24;
    encoding_.emplace_back(cp, static_cast<char>(b));
  }
  iconv_close(cd);
  std::sort(encoding_.begin(), encoding_.end());
}

std::string DbfWriter::encode(const std::string& utf8) const {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {
      out += utf8[i++];
      continue;
    }
    const std::uint32_t cp = nextCodePoint(utf8, i);
    const auto found = std::lower_bound(
        encoding_.begin(), encoding_.end(), cp,
        [](const std::pair<std::uint32_t, char>& e, std::uint32_t c) { return e.first < c; });
    if (found == encoding_.end() || found->first != cp)
      throw std::invalid_argument("DbfWriter: character not in the table's code page: " + utf8);
    out += found->second;
  }
  return out;
}

void DbfWriter::addRecord(const std::vector<std::string>& values, bool deleted) {
  if (values.size() != fields_.size())
    throw std::invalid_argument("DbfWriter: a record needs one value per field");
  std::string record(1, deleted ? '*' : ' ');
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const DbfField& field = fields_[i];
    const auto width = static_cast<std::size_t>(field.length);
    const std::string& value = values[i];
    const auto tooLong = [&] {
      throw std::invalid_argument("DbfWriter: value '" + value + "' does not fit field " +
                                  field.name);
    };
    switch (field.type) {
      case 'C': {
        // Cut like dBase does on REPLACE; blanks fill the rest.
        std::string encoded = encode(value);
        encoded.resize(width, ' ');
        record += encoded;
        break;
      }
      case 'N':
      case 'F':
        if (value.size() > width) tooLong();
        record += std::string(width - value.size(), ' ') + value;  // right-aligned
        break;
      case 'D':
      case 'L':
        if (value.size() > width) tooLong();
        record += value + std::string(width - value.size(), ' ');
        break;
      case 'M':
        if (value.empty()) {
          record += std::string(width, ' ');
        } else {
          const std::string block = std::to_string(memoBlocks_);
          record += std::string(width - block.size(), ' ') + block;
          // dBase III: the text ends with two 0x1A and fills whole 512-byte blocks.
          std::string text = encode(value) + "\x1A\x1A";
          const std::size_t blocks = (text.size() + 511) / 512;
          text.resize(blocks * 512, '\0');
          memo_ += text;
          memoBlocks_ += static_cast<int>(blocks);
        }
        break;
    }
  }
  records_.push_back(std::move(record));
}

bool DbfWriter::hasMemo() const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [](const DbfField& f) { return f.type == 'M'; });
}

std::string DbfWriter::dbfBytes() const {
  std::size_t recordLength = 1;
  for (const DbfField& field : fields_) recordLength += static_cast<std::size_t>(field.length);
  const std::size_t headerLength = 32 + 32 * fields_.size() + 1;
  if (headerLength > 0xFFFF || recordLength > 0xFFFF)
    throw std::invalid_argument("DbfWriter: too many fields");

  std::string out(headerLength, '\0');
  out[0] = static_cast<char>(hasMemo() ? 0x83 : 0x03);
  out[1] = 124;  // last update 2024-01-01: fixed, so the same records give the same bytes
  out[2] = 1;
  out[3] = 1;
  putLe32(out, 4, static_cast<std::uint32_t>(records_.size()));
  putLe16(out, 8, static_cast<unsigned>(headerLength));
  putLe16(out, 10, static_cast<unsigned>(recordLength));
  out[29] = static_cast<char>(languageDriver_);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const DbfField& field = fields_[i];
    const std::size_t pos = 32 + 32 * i;
    std::copy(field.name.begin(), field.name.end(), out.begin() + static_cast<long>(pos));
    out[pos + 11] = field.type;
    out[pos + 16] = static_cast<char>(field.length);
    out[pos + 17] = static_cast<char>(field.decimals);
  }
  out[headerLength - 1] = '\x0D';
  out.reserve(headerLength + recordLength * records_.size() + 1);
  for (const std::string& record : records_) out += record;
  out += '\x1A';
  return out;
}

std::string DbfWriter::memoBytes() const {
  if (!hasMemo()) return {};
  std::string header(512, '\0');
  putLe32(header, 0, static_cast<std::uint32_t>(memoBlocks_));  // next free block
  header[16] = 0x03;                                            // dBase III
  return header + memo_;
}

void DbfWriter::save(const std::string& path) const {
  const auto write = [](const std::string& name, const std::string& bytes) {
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) throw std::runtime_error("DbfWriter: cannot write " + name);
  };
  write(path, dbfBytes());
  if (!hasMemo()) return;
  // The memo file takes the table's name with .DBT, in the extension's letter case.
  std::string memoPath = path;
  const auto dot = memoPath.rfind('.');
  const auto slash = memoPath.rfind('/');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const bool lowerCase = hasExtension && dot + 1 < memoPath.size() && memoPath[dot + 1] >= 'a' &&
                         memoPath[dot + 1] <= 'z';
  if (hasExtension) memoPath.erase(dot);
  memoPath += lowerCase ? ".dbt" : ".DBT";
  write(memoPath, memoBytes());
}

}  // namespace exporta::tools
