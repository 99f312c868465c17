#include "tools/dbf/dbf_writer.h"

#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "source/dbf_code_page.h"

namespace exporta::tools {

namespace {

constexpr std::size_t kMemoBlock = 512;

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

std::string systemError(const std::string& what, const std::string& path) {
  return "DbfWriter: " + what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

// ---------------------------------------------------------------- format

DbfFormat::DbfFormat(std::vector<DbfField> fields, unsigned char languageDriver)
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
        hasMemo_ = true;
        break;
      default:
        throw std::invalid_argument(std::string("DbfWriter: unsupported field type ") + field.type);
    }
    if (field.length < 1 || field.length > 255)
      throw std::invalid_argument("DbfWriter: field length out of range: " + field.name);
    offsets_.push_back(recordLength_);
    recordLength_ += static_cast<std::size_t>(field.length);
  }
  if (headerLength() > 0xFFFF || recordLength_ > 0xFFFF)
    throw std::invalid_argument("DbfWriter: too many fields");

  const char* codePage = languageDriver_ == 0 ? "CP850" : dbfCodePageName(languageDriver_);
  if (!codePage || dbfCodePageIsMultiByte(codePage))
    throw std::invalid_argument("DbfWriter: unsupported language driver " +
                                std::to_string(languageDriver_));
  // Every byte of the page decoded once; the inverse table encodes texts.
  iconv_t cd = iconv_open("UTF-8", codePage);
  if (cd == reinterpret_cast<iconv_t>(-1))
    throw std::runtime_error(std::string("DbfWriter: iconv cannot convert ") + codePage);
  for (int b = 0x80; b < 256; ++b) {
    char in = static_cast<char>(b);
    char* inPtr = &in;
    std::size_t inLeft = 1;
    char out[8];
    char* outPtr = out;
    std::size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
        outLeft == sizeof out)
      continue;  // byte not defined in this page
    std::string& utf8 = decoding_[b - 0x80];
    utf8.assign(out, sizeof out - outLeft);
    std::size_t i = 0;
    encoding_.emplace_back(nextCodePoint(utf8, i), static_cast<char>(b));
  }
  iconv_close(cd);
  std::sort(encoding_.begin(), encoding_.end());
}

std::string DbfFormat::encode(const std::string& utf8) const {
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

std::string DbfFormat::cellBytes(std::size_t index, const std::string& value, std::string* memo,
                                 std::uint32_t* nextBlock) const {
  const DbfField& field = fields_[index];
  const auto width = static_cast<std::size_t>(field.length);
  const auto tooLong = [&] {
    throw std::invalid_argument("DbfWriter: value '" + value + "' does not fit field " +
                                field.name);
  };
  switch (field.type) {
    case 'C': {
      // Cut like dBase does on REPLACE; blanks fill the rest.
      std::string encoded = encode(value);
      encoded.resize(width, ' ');
      return encoded;
    }
    case 'N':
    case 'F':
      if (value.size() > width) tooLong();
      return std::string(width - value.size(), ' ') + value;  // right-aligned
    case 'D':
    case 'L':
      if (value.size() > width) tooLong();
      return value + std::string(width - value.size(), ' ');
    default: {  // 'M'
      if (value.empty()) return std::string(width, ' ');
      if (!memo) throw std::logic_error("DbfWriter: a memo cell takes a text only in a new record");
      return memoCell(index, encode(value), *memo, *nextBlock);
    }
  }
}

std::string DbfFormat::memoCell(std::size_t field, std::string encodedText, std::string& memo,
                                std::uint32_t& nextBlock) const {
  const auto width = static_cast<std::size_t>(fields_[field].length);
  const std::string block = std::to_string(nextBlock);
  const std::string blocks = memoBlocks(std::move(encodedText));
  memo += blocks;
  nextBlock += static_cast<std::uint32_t>(blocks.size() / kMemoBlock);
  return std::string(width - block.size(), ' ') + block;
}

std::string DbfFormat::cell(std::size_t field, const std::string& value) const {
  return cellBytes(field, value, nullptr, nullptr);
}

std::string DbfFormat::record(const std::vector<std::string>& values, bool deleted,
                              std::string& memo, std::uint32_t& nextBlock) const {
  if (values.size() != fields_.size())
    throw std::invalid_argument("DbfWriter: a record needs one value per field");
  std::string out;
  out.reserve(recordLength_);
  out += deleted ? '*' : ' ';
  for (std::size_t i = 0; i < fields_.size(); ++i)
    out += cellBytes(i, values[i], &memo, &nextBlock);
  return out;
}

std::string DbfFormat::cellText(std::string_view record, std::size_t index) const {
  const DbfField& field = fields_[index];
  std::string_view raw = record.substr(offsets_[index], static_cast<std::size_t>(field.length));
  // Numbers and memo block numbers are right-aligned; everything else is padded on the right.
  if (field.type == 'N' || field.type == 'F' || field.type == 'M') {
    const auto first = raw.find_first_not_of(' ');
    raw.remove_prefix(first == std::string_view::npos ? raw.size() : first);
  } else {
    const auto last = raw.find_last_not_of(' ');
    raw = raw.substr(0, last == std::string_view::npos ? 0 : last + 1);
  }
  std::string out;
  out.reserve(raw.size());
  for (const char c : raw) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else if (!decoding_[b - 0x80].empty()) {
      out += decoding_[b - 0x80];
    } else {
      throw std::invalid_argument("DbfWriter: byte not in the table's code page in " + field.name);
    }
  }
  return out;
}

std::string DbfFormat::header(std::uint32_t records) const {
  const std::size_t length = headerLength();
  std::string out(length, '\0');
  out[0] = static_cast<char>(hasMemo_ ? 0x83 : 0x03);
  out[1] = 124;  // last update 2024-01-01: fixed, so the same records give the same bytes
  out[2] = 1;
  out[3] = 1;
  putLe32(out, 4, records);
  putLe16(out, 8, static_cast<unsigned>(length));
  putLe16(out, 10, static_cast<unsigned>(recordLength_));
  out[29] = static_cast<char>(languageDriver_);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const DbfField& field = fields_[i];
    const std::size_t pos = 32 + 32 * i;
    std::copy(field.name.begin(), field.name.end(), out.begin() + static_cast<long>(pos));
    out[pos + 11] = field.type;
    out[pos + 16] = static_cast<char>(field.length);
    out[pos + 17] = static_cast<char>(field.decimals);
  }
  out[length - 1] = '\x0D';
  return out;
}

std::string DbfFormat::memoBlocks(std::string encodedText) {
  // dBase III: the text ends with two 0x1A and fills whole 512-byte blocks.
  encodedText += "\x1A\x1A";
  encodedText.resize((encodedText.size() + kMemoBlock - 1) / kMemoBlock * kMemoBlock, '\0');
  return encodedText;
}

std::string DbfFormat::memoHeader(std::uint32_t nextBlock) {
  std::string header(kMemoBlock, '\0');
  putLe32(header, 0, nextBlock);  // next free block
  header[16] = 0x03;              // dBase III
  return header;
}

std::string DbfFormat::memoPath(const std::string& tablePath) {
  std::string memoPath = tablePath;
  const auto dot = memoPath.rfind('.');
  const auto slash = memoPath.rfind('/');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const bool lowerCase = hasExtension && dot + 1 < memoPath.size() && memoPath[dot + 1] >= 'a' &&
                         memoPath[dot + 1] <= 'z';
  if (hasExtension) memoPath.erase(dot);
  memoPath += lowerCase ? ".dbt" : ".DBT";
  return memoPath;
}

// ---------------------------------------------------------------- file

// A file written through a buffer, read and changed in place; every write and the close are
// checked, so a full disk is an exception and never a short file.
class DbfStreamWriter::File {
 public:
  explicit File(std::string path) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw std::runtime_error(systemError("cannot create", path_));
  }
  ~File() {
    if (fd_ >= 0) ::close(fd_);  // abandoned after a failure, which is already being reported
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  std::uint64_t size() const { return flushed_ + buffer_.size(); }

  void append(std::string_view bytes) {
    buffer_ += bytes;
    if (buffer_.size() >= kBufferSize) flush();
  }

  std::string read(std::uint64_t offset, std::size_t length) {
    if (offset + length > flushed_) flush();
    std::string out(length, '\0');
    for (std::size_t done = 0; done < length;) {
      const ssize_t n =
          ::pread(fd_, out.data() + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = EIO;
        throw std::runtime_error(systemError("cannot read back", path_));
      }
      done += static_cast<std::size_t>(n);
    }
    return out;
  }

  void write(std::uint64_t offset, std::string_view bytes) {
    if (offset + bytes.size() > flushed_) flush();
    writeAt(offset, bytes);
  }

  void flush() {
    writeAt(flushed_, buffer_);
    flushed_ += buffer_.size();
    buffer_.clear();
  }

  void close() {
    flush();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw std::runtime_error(systemError("cannot write", path_));
  }

 private:
  static constexpr std::size_t kBufferSize = 1 << 20;

  void writeAt(std::uint64_t offset, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = ENOSPC;
        throw std::runtime_error(systemError("cannot write", path_));
      }
      done += static_cast<std::size_t>(n);
    }
  }

  std::string path_;
  int fd_ = -1;
  std::uint64_t flushed_ = 0;
  std::string buffer_;
};

// ---------------------------------------------------------------- in memory

DbfWriter::DbfWriter(std::vector<DbfField> fields, unsigned char languageDriver)
    : format_(std::move(fields), languageDriver) {}

void DbfWriter::addRecord(const std::vector<std::string>& values, bool deleted) {
  std::string memo;
  std::uint32_t next = memoBlocks_;
  records_ += format_.record(values, deleted, memo, next);
  memo_ += memo;
  memoBlocks_ = next;
  ++recordCount_;
}

std::string DbfWriter::dbfBytes() const { return format_.header(recordCount_) + records_ + '\x1A'; }

std::string DbfWriter::memoBytes() const {
  if (!hasMemo()) return {};
  return DbfFormat::memoHeader(memoBlocks_) + memo_;
}

void DbfWriter::save(const std::string& path) const {
  const auto write = [](const std::string& name, const std::string& bytes) {
    DbfStreamWriter::File file(name);
    file.append(bytes);
    file.close();
  };
  write(path, dbfBytes());
  if (hasMemo()) write(DbfFormat::memoPath(path), memoBytes());
}

// ---------------------------------------------------------------- streaming

DbfStreamWriter::DbfStreamWriter(const std::string& path, std::vector<DbfField> fields,
                                 unsigned char languageDriver)
    : format_(std::move(fields), languageDriver), dbf_(std::make_unique<File>(path)) {
  dbf_->append(std::string(format_.headerLength(), '\0'));
  if (format_.hasMemo()) {
    memo_ = std::make_unique<File>(DbfFormat::memoPath(path));
    memo_->append(std::string(kMemoBlock, '\0'));
  }
}

DbfStreamWriter::~DbfStreamWriter() = default;
DbfStreamWriter::DbfStreamWriter(DbfStreamWriter&&) noexcept = default;
DbfStreamWriter& DbfStreamWriter::operator=(DbfStreamWriter&&) noexcept = default;

std::uint64_t DbfStreamWriter::recordOffset(std::size_t index) const {
  if (index >= recordCount_)
    throw std::out_of_range("DbfWriter: no record " + std::to_string(index));
  return format_.headerLength() + static_cast<std::uint64_t>(index) * format_.recordLength();
}

void DbfStreamWriter::append(std::string record) {
  if (!dbf_) throw std::logic_error("DbfWriter: the table is closed");
  if (recordCount_ == UINT32_MAX) throw std::length_error("DbfWriter: too many records");
  dbf_->append(record);
  ++recordCount_;
}

void DbfStreamWriter::addRecord(const std::vector<std::string>& values, bool deleted) {
  std::string memo;
  std::uint32_t next = memoBlocks_;
  std::string record = format_.record(values, deleted, memo, next);
  if (!memo.empty()) memo_->append(memo);
  memoBlocks_ = next;
  append(std::move(record));
}

std::string DbfStreamWriter::record(std::size_t index) {
  return dbf_->read(recordOffset(index), format_.recordLength());
}

void DbfStreamWriter::setCell(std::size_t index, std::size_t field, const std::string& value) {
  if (field >= format_.fields().size()) throw std::out_of_range("DbfWriter: no such field");
  dbf_->write(recordOffset(index) + format_.cellOffset(field), format_.cell(field, value));
}

void DbfStreamWriter::swapRecords(std::size_t a, std::size_t b) {
  std::string first = record(a);
  std::string second = record(b);
  dbf_->write(recordOffset(a), second);
  dbf_->write(recordOffset(b), first);
}

void DbfStreamWriter::addCopy(std::size_t index, bool deleted) {
  std::string copy = record(index);
  copy[0] = deleted ? '*' : ' ';
  const std::vector<DbfField>& fields = format_.fields();
  for (std::size_t f = 0; f < fields.size(); ++f) {
    if (fields[f].type != 'M') continue;
    const std::string block = format_.cellText(copy, f);
    if (block.empty()) continue;
    // The text runs to its two 0x1A, as every reader takes it.
    std::uint64_t offset = std::stoull(block) * kMemoBlock;
    std::string blocks;
    std::size_t end;
    while ((end = blocks.find("\x1A\x1A")) == std::string::npos) {
      blocks += memo_->read(offset, kMemoBlock);
      offset += kMemoBlock;
    }
    std::string memo;
    copy.replace(format_.cellOffset(f), static_cast<std::size_t>(fields[f].length),
                 format_.memoCell(f, blocks.substr(0, end), memo, memoBlocks_));
    memo_->append(memo);
  }
  append(std::move(copy));
}

void DbfStreamWriter::close() {
  if (!dbf_) throw std::logic_error("DbfWriter: the table is closed");
  dbf_->append("\x1A");
  if (memo_) {
    memo_->write(0, DbfFormat::memoHeader(memoBlocks_));
    memo_->close();
  }
  // The header goes last: until it is written the file is no table.
  dbf_->write(0, format_.header(recordCount_));
  dbf_->close();
  dbf_.reset();
  memo_.reset();
}

}  // namespace exporta::tools
