/*
 * Builds dBase and Visual FoxPro tables, with their memo files, from UTF-8 texts. DbfFormat fixes
 * the record layout and code page tables once, then turns values into cells, records, headers and
 * memo blocks without touching a file. DbfWriter collects those bytes in memory and can save them.
 * DbfStreamWriter writes dBase III tables straight to disk and can read back and patch records
 * there. Both carry a next free memo block number, which must advance together with the memo bytes
 * because cells refer to their texts by that number.
 */
#include "tools/dbf/dbf_writer.h"

#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "source/dbf_code_page.h"

namespace exporta::tools {

namespace {

// Block size of dBase III memo files; the constructor refuses another one for that layout, so the
// streaming writer can rely on this constant.
constexpr std::size_t kMemoBlock = 512;

// Overwrites two bytes in place, low byte first, so out must already reach pos + 1: 512 becomes 00
// 02.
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
  // The lead byte gives the sequence length; 0 marks a continuation byte, which cannot start a
  // character. The check against the text's end keeps the loop below from reading past it.
  int length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (length == 0 || i + length > text.size())
    throw std::invalid_argument("DbfWriter: text is not UTF-8: " + text);
  // The mask drops the length bits of the lead byte. For C3 A9 the length is 2, C3 & 1F gives 3,
  // and 3 << 6 | 29 gives E9, the letter é.
  std::uint32_t cp = length == 1 ? b : b & (0x3F >> (length - 1));
  for (int k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) throw std::invalid_argument("DbfWriter: text is not UTF-8: " + text);
    cp = cp << 6 | (c & 0x3F);
  }
  i += static_cast<std::size_t>(length);
  return cp;
}

// Reads errno, so it has to be called straight after the failed system call; callers set errno
// themselves where a call returned 0 without an error.
std::string systemError(const std::string& what, const std::string& path) {
  return "DbfWriter: " + what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

// ---------------------------------------------------------------- format

namespace {

void putBe16(std::string& out, std::size_t pos, unsigned value) {
  out[pos] = static_cast<char>(value >> 8 & 0xFF);
  out[pos + 1] = static_cast<char>(value & 0xFF);
}

// Most significant byte first, in place like the little-endian helpers: 1 becomes 00 00 00 01.
void putBe32(std::string& out, std::size_t pos, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) out[pos + k] = static_cast<char>(value >> (8 * (3 - k)) & 0xFF);
}

std::string le32Bytes(std::uint32_t value) {
  std::string out(4, '\0');
  putLe32(out, 0, value);
  return out;
}

std::string le64Bytes(std::uint64_t value) {
  return le32Bytes(static_cast<std::uint32_t>(value)) +
         le32Bytes(static_cast<std::uint32_t>(value >> 32));
}

std::string be32Bytes(std::uint32_t value) {
  std::string out(4, '\0');
  putBe32(out, 0, value);
  return out;
}

std::string be64Bytes(std::uint64_t value) {
  return be32Bytes(static_cast<std::uint32_t>(value >> 32)) +
         be32Bytes(static_cast<std::uint32_t>(value));
}

[[noreturn]] void badValue(const DbfField& field, const std::string& value) {
  throw std::invalid_argument("DbfWriter: value '" + value + "' does not suit field " + field.name);
}

// The whole text must be one decimal integer: from_chars takes no blanks and no leading plus, and
// an empty text or leftover characters end in badValue. Cell types that allow an empty value
// therefore test for it before calling this.
std::int64_t wholeNumber(const DbfField& field, const std::string& value) {
  std::int64_t number = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (ec != std::errc() || end != value.data() + value.size()) badValue(field, value);
  return number;
}

// from_chars expects a point as decimal separator whatever the locale is, which strtod would not
// guarantee.
double realNumber(const DbfField& field, const std::string& value) {
  double number = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (ec != std::errc() || end != value.data() + value.size()) badValue(field, value);
  return number;
}

std::uint64_t doubleBits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// "-12.345" as ten-thousandths.
std::int64_t currency(const DbfField& field, const std::string& value) {
  // The sign is taken off first and put back at the end, since "-0.5" has the whole part 0, which
  // cannot carry it. "-12.345" splits into 12 and "345", padded to "3450": 12 * 10000 + 3450 =
  // 123450, returned as -123450.
  const bool negative = !value.empty() && value[0] == '-';
  const std::string digits = negative ? value.substr(1) : value;
  const auto point = digits.find('.');
  const std::string whole = digits.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : digits.substr(point + 1);
  // A fifth decimal is refused rather than rounded, so no amount changes silently.
  if (fraction.size() > 4) badValue(field, value);
  fraction.resize(4, '0');
  const std::int64_t magnitude =
      wholeNumber(field, whole.empty() ? "0" : whole) * 10000 + wholeNumber(field, fraction);
  return negative ? -magnitude : magnitude;
}

// "YYYYMMDDhhmmss[mmm]" (or "YYYYMMDD") as days since 01/01/1970 and milliseconds of the day.
std::pair<std::int64_t, std::int64_t> dateAndTime(const DbfField& field, const std::string& value) {
  // The length alone tells which parts are present: 8 for a date, 14 with the time, 17 with
  // milliseconds. "19700102000001" gives day 1 and 1000 milliseconds.
  if (value.size() != 8 && value.size() != 14 && value.size() != 17) badValue(field, value);
  const auto part = [&](std::size_t at, std::size_t length) {
    return static_cast<int>(wholeNumber(field, value.substr(at, length)));
  };
  const std::chrono::year_month_day date{std::chrono::year{part(0, 4)},
                                         std::chrono::month{static_cast<unsigned>(part(4, 2))},
                                         std::chrono::day{static_cast<unsigned>(part(6, 2))}};
  // Catches dates that do not exist, such as 30 February, before sys_days turns them into a day
  // count.
  if (!date.ok()) badValue(field, value);
  std::int64_t milliseconds = 0;
  if (value.size() >= 14)
    milliseconds = ((part(8, 2) * 60 + part(10, 2)) * 60 + part(12, 2)) * 1000;
  if (value.size() == 17) milliseconds += part(14, 3);
  return {std::chrono::sys_days{date}.time_since_epoch().count(), milliseconds};
}

constexpr std::int64_t kDaysTo1970FromDayOne = 719162;  // 01/01/0001 to 01/01/1970
// Added to days since 1970 to get the day number stored in a 'T' cell.
constexpr std::int64_t kJulianDayOf1970 = 2440588;

}  // namespace

// The short form means dBase III with 512-byte memo blocks and no explicit code page, so the
// language driver selects it.
DbfFormat::DbfFormat(std::vector<DbfField> fields, unsigned char languageDriver)
    : DbfFormat(std::move(fields), DbfOptions{DbfLayout::DBase3, languageDriver, {}, {}, 512}) {}

// Checks the fields against the layout, sets the fixed widths, lays out the record and builds the
// code page tables. Anything unsuitable throws here, so the other methods can rely on valid types
// and widths.
DbfFormat::DbfFormat(std::vector<DbfField> fields, DbfOptions options)
    : fields_(std::move(fields)), options_(std::move(options)) {
  if (fields_.empty()) throw std::invalid_argument("DbfWriter: a table needs a field");
  const DbfLayout layout = options_.layout;
  const bool seven = layout == DbfLayout::DBase7;
  const bool fox = layout == DbfLayout::VisualFoxPro;
  const unsigned block = options_.memoBlockSize;
  // The upper bound comes from the memo header, where the block size is written into 16 bits.
  if (layout != DbfLayout::DBase3 && (block < 32 || block > 65535))
    throw std::invalid_argument("DbfWriter: memo block size out of range");
  if (layout == DbfLayout::DBase3 && block != 512)
    throw std::invalid_argument("DbfWriter: dBase III memo blocks have 512 bytes");
  int bits = 0;
  // By reference, because types with a fixed width overwrite whatever length the caller gave.
  for (DbfField& field : fields_) {
    // In a descriptor the type byte sits at offset 11, or 32 for dBase 7, so these limits leave at
    // least one zero byte after the name.
    if (field.name.empty() || field.name.size() > (seven ? 31u : 10u))
      throw std::invalid_argument("DbfWriter: field name too long or empty: " + field.name);
    const auto only = [&](bool allowed) {
      if (!allowed)
        throw std::invalid_argument(std::string("DbfWriter: field type ") + field.type +
                                    " is not of this layout");
    };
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
        // A memo cell holds a block number: four binary bytes in Visual FoxPro, ten decimal digits
        // in the dBase layouts. memoCell tells the two apart by this width.
        field.length = fox ? 4 : 10;
        hasMemo_ = true;
        break;
      case 'B':
      case 'G':
        only(seven || fox || layout == DbfLayout::DBase4);
        // 'B' means two things: an 8-byte double in Visual FoxPro, a binary memo elsewhere. That
        // is why the next line leaves the Visual FoxPro 'B' out when deciding whether a memo file
        // is needed.
        field.length = fox ? (field.type == 'B' ? 8 : 4) : 10;
        hasMemo_ = hasMemo_ || !(fox && field.type == 'B');
        break;
      case 'I':
        only(seven || fox);
        field.length = 4;
        break;
      case '+':
      case 'O':
      case '@':
        only(seven);
        field.length = field.type == '+' ? 4 : 8;
        break;
      case 'Y':
      case 'T':
        only(fox);
        field.length = 8;
        break;
      case 'W':
        only(fox);
        field.length = 4;
        hasMemo_ = true;
        break;
      case 'V':
      case 'Q':
        only(fox);
        if (field.length > 254)
          throw std::invalid_argument("DbfWriter: varchar longer than 254: " + field.name);
        break;
      default:
        throw std::invalid_argument(std::string("DbfWriter: unsupported field type ") + field.type);
    }
    // The descriptor stores the length in a single byte. For types without a fixed width this is
    // the check on the caller's length.
    if (field.length < 1 || field.length > 255)
      throw std::invalid_argument("DbfWriter: field length out of range: " + field.name);
    if (field.nullable) only(fox);
    // _NullFlags: a varchar's "shorter than the field" bit, then the NULL bit, field by field.
    lengthBits_.push_back(field.type == 'V' || field.type == 'Q' ? bits++ : -1);
    // -1 means the field has no such bit. A nullable 'V', a plain 'C' and a 'Q' that is not
    // nullable get length bits 0, -1, 2 and NULL bits 1, -1, -1.
    nullBits_.push_back(field.nullable ? bits++ : -1);
    // Taken before the length is added, so it is where the cell starts within the record; cellText
    // and setCell depend on it.
    offsets_.push_back(recordLength_);
    recordLength_ += static_cast<std::size_t>(field.length);
  }
  // Rounded up to whole bytes: 3 bits take 1 byte and 9 take 2. With no bits the length is 0 and
  // the hidden column is left out.
  nullFlagsLength_ = static_cast<std::size_t>((bits + 7) / 8);
  recordLength_ += nullFlagsLength_;
  // Both lengths are stored as 16-bit numbers in the table header.
  if (headerLength() > 0xFFFF || recordLength_ > 0xFFFF)
    throw std::invalid_argument("DbfWriter: too many fields");

  const unsigned char driver = options_.languageDriver;
  // An explicit code page name wins over the language driver; driver 0 stands for CP850.
  // Multi-byte pages are refused below because the tables map one byte to one character.
  const char* codePage = !options_.codePage.empty() ? options_.codePage.c_str()
                         : driver == 0              ? "CP850"
                                                    : dbfCodePageName(driver);
  if (!codePage || dbfCodePageIsMultiByte(codePage))
    throw std::invalid_argument("DbfWriter: unsupported language driver " + std::to_string(driver));
  if (std::string_view(codePage) == "UTF-8") {
    // The byte tables stay empty here; encode and cellText test this flag before they would look
    // into them.
    utf8_ = true;
    return;
  }
  // Every byte of the page decoded once; the inverse table encodes texts.
  iconv_t cd = iconv_open("UTF-8", codePage);
  if (cd == reinterpret_cast<iconv_t>(-1))
    throw std::runtime_error(std::string("DbfWriter: iconv cannot convert ") + codePage);
  // Only the upper half is tabulated: encode and cellText pass bytes below 0x80 through unchanged.
  for (int b = 0x80; b < 256; ++b) {
    char in = static_cast<char>(b);
    char* inPtr = &in;
    std::size_t inLeft = 1;
    char out[8];
    char* outPtr = out;
    std::size_t outLeft = sizeof out;
    // Puts the converter back to its initial state, so an undefined byte before cannot affect this
    // one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
        outLeft == sizeof out)
      continue;  // byte not defined in this page
    // Entries of undefined bytes stay empty, which is how cellText recognises them; encode never
    // produces such a byte since it gets no pair in encoding_.
    std::string& utf8 = decoding_[b - 0x80];
    utf8.assign(out, sizeof out - outLeft);
    std::size_t i = 0;
    encoding_.emplace_back(nextCodePoint(utf8, i), static_cast<char>(b));
  }
  iconv_close(cd);
  // encode finds characters by binary search, which needs the pairs in code point order.
  std::sort(encoding_.begin(), encoding_.end());
}

// Fixed part, descriptors and one terminator byte. The descriptor count has to include _NullFlags
// when there is one, since header writes it behind the declared fields. Three descriptors give 129
// bytes in dBase III and 213 in dBase 7.
std::size_t DbfFormat::headerLength() const {
  switch (options_.layout) {
    case DbfLayout::DBase7:
      return 68 + 48 * descriptorCount() + 1;
    case DbfLayout::VisualFoxPro:
      return 32 + 32 * descriptorCount() + 1 + 263;  // the backlink to a database container
    default:
      return 32 + 32 * descriptorCount() + 1;
  }
}

std::string DbfFormat::encode(const std::string& utf8) const {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {
      out += utf8[i++];
      continue;
    }
    const std::size_t start = i;
    const std::uint32_t cp = nextCodePoint(utf8, i);
    // The sequence was still decoded, so malformed UTF-8 throws even where the bytes are copied as
    // they are.
    if (utf8_) {
      out.append(utf8, start, i - start);
      continue;
    }
    const auto found = std::lower_bound(
        encoding_.begin(), encoding_.end(), cp,
        [](const std::pair<std::uint32_t, char>& e, std::uint32_t c) { return e.first < c; });
    // lower_bound returns the first code point not below cp, so equality has to be tested. A
    // character the page lacks is an error and not replaced by a substitute.
    if (found == encoding_.end() || found->first != cp)
      throw std::invalid_argument("DbfWriter: character not in the table's code page: " + utf8);
    out += found->second;
  }
  return out;
}

// Returns exactly the field's width in bytes, or throws; record offsets rely on that. Only a memo
// cell with a text uses the last two arguments: it appends to memo and advances nextBlock.
std::string DbfFormat::cellBytes(std::size_t index, const std::string& value, std::string* memo,
                                 std::uint32_t* nextBlock) const {
  const DbfField& field = fields_[index];
  const auto width = static_cast<std::size_t>(field.length);
  const bool seven = options_.layout == DbfLayout::DBase7;
  const bool fox = options_.layout == DbfLayout::VisualFoxPro;
  const auto tooLong = [&] {
    throw std::invalid_argument("DbfWriter: value '" + value + "' does not fit field " +
                                field.name);
  };
  // Compared before the type is looked at, so the marker works for any nullable field. The
  // constructor admits nullable fields in Visual FoxPro alone.
  if (value == kDbfNull) {
    if (!field.nullable) badValue(field, "NULL");
    // The cell of a NULL still needs its full width: zeros for types stored in binary, blanks for
    // text. The NULL itself is carried by the bit that record sets.
    const bool binary = std::string_view("IYTBWGMQ").find(field.type) != std::string_view::npos;
    std::string bytes(width, binary ? '\0' : ' ');
    if (field.type == 'V') bytes.back() = '\0';  // a NULL varchar also has the length 0
    return bytes;
  }
  switch (field.type) {
    case 'C': {
      // Cut like dBase does on REPLACE; blanks fill the rest.
      std::string encoded = encode(value);
      encoded.resize(width, ' ');
      return encoded;
    }
    case 'V':
    case 'Q': {
      // Cut to the field; a shorter value keeps its length in the field's last byte.
      std::string bytes = field.type == 'V' ? encode(value) : value;
      // A value that fills the field has no room for a length byte, and record leaves its length
      // bit clear. With width 5, "abc" becomes a, b, c, a blank and the byte 3.
      if (bytes.size() >= width) return bytes.substr(0, width);
      const auto length = static_cast<char>(bytes.size());
      bytes.resize(width, field.type == 'V' ? ' ' : '\0');
      bytes.back() = length;
      return bytes;
    }
    case 'N':
    case 'F':
      // The text is stored as given, without parsing. Cutting digits would change the number, so a
      // long one throws instead of being shortened like a 'C' text.
      if (value.size() > width) tooLong();
      return std::string(width - value.size(), ' ') + value;  // right-aligned
    case 'D':
    case 'L':
      if (value.size() > width) tooLong();
      return value + std::string(width - value.size(), ' ');
    case 'I':
    case '+': {
      if (value.empty()) return std::string(4, '\0');
      const auto number = static_cast<std::uint32_t>(wholeNumber(field, value));
      // dBase 7 flips the sign bit and stores the high byte first, so bytes compare in numeric
      // order: 1 is 80 00 00 01 and -1 is 7F FF FF FF. Visual FoxPro stores plain little-endian,
      // 01 00 00 00 for 1.
      return seven ? be32Bytes(number ^ 0x80000000u) : le32Bytes(number);
    }
    case 'O': {
      if (value.empty()) return std::string(8, '\0');
      const std::uint64_t bits = doubleBits(realNumber(field, value));
      // Makes doubles sort as bytes: a negative has all bits inverted, so larger magnitudes come
      // first, and others get the top bit set to follow them. 1.0 goes from 3FF0... to BFF0...,
      // and -1.0 from BFF0... to 400FFF....
      return be64Bytes(bits >> 63 ? ~bits : bits | std::uint64_t{1} << 63);
    }
    case 'B':
      if (fox) {
        if (value.empty()) return std::string(8, '\0');
        return le64Bytes(doubleBits(realNumber(field, value)));
      }
      break;  // a binary memo
    case 'Y':
      if (value.empty()) return std::string(8, '\0');
      return le64Bytes(static_cast<std::uint64_t>(currency(field, value)));
    case '@': {
      if (value.empty()) return std::string(8, '\0');
      const auto [days, milliseconds] = dateAndTime(field, value);
      // Milliseconds with 01/01/0001 counted as day 1, hence the extra 1. For 19700101 that is
      // 719163 * 86400000 = 62135683200000.
      const double count =
          static_cast<double>((days + kDaysTo1970FromDayOne + 1) * 86400000 + milliseconds);
      return be64Bytes(doubleBits(count));
    }
    case 'T': {
      if (value.empty()) return std::string(8, '\0');
      const auto [days, milliseconds] = dateAndTime(field, value);
      // Two 32-bit halves, the day number and the milliseconds of that day: 19700101 gives
      // 2440588, stored as 8C 3D 25 00, then four zeros.
      return le32Bytes(static_cast<std::uint32_t>(days + kJulianDayOf1970)) +
             le32Bytes(static_cast<std::uint32_t>(milliseconds));
    }
    default:
      break;
  }
  // Memo kinds: 'M' texts, the binary ones their bytes as they are.
  if (value.empty()) return std::string(width, fox ? '\0' : ' ');
  // cell passes no memo buffer, so an existing memo cell can be emptied but not given a new text.
  if (!memo) throw std::logic_error("DbfWriter: a memo cell takes a text only in a new record");
  // Only 'M' goes through the code page; re-encoding would damage binary contents.
  return memoCell(index, field.type == 'M' ? encode(value) : value, *memo, *nextBlock);
}

// Appends the text's blocks to memo and returns the cell that points to them. Callers must write
// memo out in the same order, or the block numbers no longer match.
std::string DbfFormat::memoCell(std::size_t field, std::string encodedText, std::string& memo,
                                std::uint32_t& nextBlock) const {
  const DbfField& f = fields_[field];
  const auto width = static_cast<std::size_t>(f.length);
  const std::uint32_t block = nextBlock;
  const std::string blocks = memoBlocks(std::move(encodedText), f.type == 'M' ? 1 : 0);
  memo += blocks;
  // Exact, because memoBlocks pads to whole blocks.
  nextBlock += static_cast<std::uint32_t>(blocks.size() / options_.memoBlockSize);
  // Little-endian here, although the numbers inside a Visual FoxPro memo file are big-endian.
  if (width == 4) return le32Bytes(block);
  const std::string digits = std::to_string(block);
  // A 32-bit number has at most ten digits, the width of the field, so the padding cannot go
  // negative. Block 1 becomes nine blanks and "1".
  return std::string(width - digits.size(), ' ') + digits;
}

std::string DbfFormat::cell(std::size_t field, const std::string& value) const {
  return cellBytes(field, value, nullptr, nullptr);
}

// One record is the deletion mark, the cells in field order and the flag bytes. On an exception
// memo and nextBlock may already have moved, so the writers pass local copies.
std::string DbfFormat::record(const std::vector<std::string>& values, bool deleted,
                              std::string& memo, std::uint32_t& nextBlock) const {
  if (values.size() != fields_.size())
    throw std::invalid_argument("DbfWriter: a record needs one value per field");
  std::string out;
  out.reserve(recordLength_);
  out += deleted ? '*' : ' ';
  std::string flags(nullFlagsLength_, '\0');
  const auto set = [&](int bit) {
    // Bits count from the lowest of each byte: bit 10 is the value 4 in byte 1.
    flags[static_cast<std::size_t>(bit / 8)] |= static_cast<char>(1 << bit % 8);
  };
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    out += cellBytes(i, values[i], &memo, &nextBlock);
    // cellBytes has already thrown for a field that is not nullable, so the NULL bit exists here.
    if (values[i] == kDbfNull) {
      set(nullBits_[i]);
      if (lengthBits_[i] >= 0) set(lengthBits_[i]);
    } else if (lengthBits_[i] >= 0) {
      // Counted in encoded bytes, as cellBytes does; the UTF-8 length can be larger and would give
      // a wrong bit. A set bit tells readers that the last byte of the cell is a length.
      const std::size_t length =
          fields_[i].type == 'V' ? encode(values[i]).size() : values[i].size();
      if (length < static_cast<std::size_t>(fields_[i].length)) set(lengthBits_[i]);
    }
  }
  return out + flags;
}

// The reverse of cell for text-like fields: takes a whole record, strips the padding and decodes
// to UTF-8. A cell of blanks gives an empty string.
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
  if (utf8_) return std::string(raw);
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
  const DbfLayout layout = options_.layout;
  const bool seven = layout == DbfLayout::DBase7;
  const bool fox = layout == DbfLayout::VisualFoxPro;
  const std::size_t length = headerLength();
  // Bytes not set below stay zero, including the space after short names and the Visual FoxPro
  // backlink.
  std::string out(length, '\0');
  bool varying = false;
  for (const DbfField& field : fields_)
    varying = varying || field.type == 'V' || field.type == 'Q' || field.type == 'W';
  // The first byte tells readers the layout and, in the dBase ones, whether a memo file belongs to
  // the table; later lines override the dBase III value. Visual FoxPro signals its memo in byte 28
  // instead.
  unsigned char version = hasMemo_ ? 0x83 : 0x03;
  if (layout == DbfLayout::DBase4) version = hasMemo_ ? 0x8B : 0x03;
  if (seven) version = hasMemo_ ? 0x8C : 0x04;
  if (fox) version = varying ? 0x32 : 0x30;
  out[0] = static_cast<char>(version);
  out[1] = 124;  // last update 2024-01-01: fixed, so the same records give the same bytes
  out[2] = 1;
  out[3] = 1;
  putLe32(out, 4, records);
  putLe16(out, 8, static_cast<unsigned>(length));
  putLe16(out, 10, static_cast<unsigned>(recordLength_));
  if (fox && hasMemo_) out[28] = 0x02;
  out[29] = static_cast<char>(options_.languageDriver);
  // Both the replaced range and the new text are cut to 32 bytes, so the header keeps its length
  // and the descriptors stay at 68.
  if (seven)
    out.replace(32, std::min<std::size_t>(options_.languageDriverName.size(), 32),
                options_.languageDriverName.substr(0, 32));
  const std::size_t first = seven ? 68 : 32, size = seven ? 48 : 32;
  const std::size_t type = seven ? 32 : 11, width = seven ? 33 : 16, decimals = seven ? 34 : 17;
  // Fills descriptor i. Offsets and flags go into Visual FoxPro descriptors only; in the other
  // layouts those bytes stay zero.
  const auto describe = [&](std::size_t i, const std::string& name, char kind, std::size_t bytes,
                            int places, std::size_t offset, unsigned char flags) {
    const std::size_t pos = first + size * i;
    std::copy(name.begin(), name.end(), out.begin() + static_cast<long>(pos));
    out[pos + type] = kind;
    out[pos + width] = static_cast<char>(bytes);
    out[pos + decimals] = static_cast<char>(places);
    if (fox) {
      putLe32(out, pos + 12, static_cast<std::uint32_t>(offset));
      out[pos + 18] = static_cast<char>(flags);
    }
    if (seven && kind == '+') putLe32(out, pos + 40, records + 1);  // next value
  };
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const DbfField& field = fields_[i];
    const bool binary = field.type == 'Q' || field.type == 'W';
    describe(i, field.name, field.type, static_cast<std::size_t>(field.length), field.decimals,
             offsets_[i], (field.nullable ? 0x02 : 0) | (binary ? 0x04 : 0));
  }
  // The hidden column is not in fields_, so it gets its descriptor here, after the declared ones,
  // and covers the last bytes of the record.
  if (nullFlagsLength_)
    describe(fields_.size(), "_NullFlags", '0', nullFlagsLength_, 0,
             recordLength_ - nullFlagsLength_, 0x05);
  out[first + size * descriptorCount()] = '\x0D';
  return out;
}

// Wraps a memo in the framing of the layout and pads it with zeros to whole blocks. type is
// written in Visual FoxPro only.
std::string DbfFormat::memoBlocks(std::string bytes, std::uint32_t type) const {
  const std::size_t block = options_.memoBlockSize;
  switch (options_.layout) {
    case DbfLayout::DBase3:
      // The text ends with two 0x1A.
      bytes += "\x1A\x1A";
      break;
    case DbfLayout::VisualFoxPro:
      // The length leaves out these 8 framing bytes, whereas the dBase IV length includes them.
      bytes = be32Bytes(type) + be32Bytes(static_cast<std::uint32_t>(bytes.size())) + bytes;
      break;
    default:
      // dBase IV: a block mark and the length, both counted.
      bytes = std::string("\xFF\xFF\x08\x00", 4) +
              le32Bytes(static_cast<std::uint32_t>(bytes.size() + 8)) + bytes;
  }
  // Rounds up: a 510-byte dBase III text plus its two end bytes fills one 512-byte block, and a
  // 511-byte text takes two.
  bytes.resize((bytes.size() + block - 1) / block * block, '\0');
  return bytes;
}

// Blocks of 64 bytes start the Visual FoxPro memos at block (512 + 63) / 64 = 8, blocks of 1024 at
// block 1.
std::uint32_t DbfFormat::firstMemoBlock() const {
  // Visual FoxPro's header takes 512 bytes whatever the block size; dBase's is block 0.
  if (options_.layout == DbfLayout::VisualFoxPro)
    return static_cast<std::uint32_t>((512 + options_.memoBlockSize - 1) / options_.memoBlockSize);
  return 1;
}

// As long as the blocks before firstMemoBlock, so memos appended behind it land on the numbers
// their cells hold. nextBlock must be the number after the last memo.
std::string DbfFormat::memoHeader(std::uint32_t nextBlock) const {
  const unsigned block = options_.memoBlockSize;
  switch (options_.layout) {
    case DbfLayout::DBase3: {
      std::string header(kMemoBlock, '\0');
      putLe32(header, 0, nextBlock);  // next free block
      header[16] = 0x03;              // dBase III
      return header;
    }
    case DbfLayout::VisualFoxPro: {
      std::string header(firstMemoBlock() * block, '\0');
      putBe32(header, 0, nextBlock);
      putBe16(header, 6, block);
      return header;
    }
    default: {
      std::string header(block, '\0');
      putLe32(header, 0, nextBlock);
      putLe16(header, 20, block);
      return header;
    }
  }
}

std::string DbfFormat::memoPath(const std::string& tablePath) const {
  std::string memoPath = tablePath;
  const auto dot = memoPath.rfind('.');
  const auto slash = memoPath.rfind('/');
  // A dot counts only after the last slash: "/a.b/table" has no extension and becomes
  // "/a.b/table.DBT". The first letter of an extension decides the case, so "t.dbf" gives "t.dbt".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const bool lowerCase = hasExtension && dot + 1 < memoPath.size() && memoPath[dot + 1] >= 'a' &&
                         memoPath[dot + 1] <= 'z';
  if (hasExtension) memoPath.erase(dot);
  const bool fox = options_.layout == DbfLayout::VisualFoxPro;
  memoPath += lowerCase ? (fox ? ".fpt" : ".dbt") : (fox ? ".FPT" : ".DBT");
  return memoPath;
}

// ---------------------------------------------------------------- file

// A file written through a buffer, read and changed in place; every write and the close are
// checked, so a full disk is an exception and never a short file.
class DbfStreamWriter::File {
 public:
  explicit File(std::string path) : path_(std::move(path)) {
    // An existing file is emptied at once. Read access is needed because records are read back.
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
    // Part of the range may still be in the buffer, where pread cannot see it.
    if (offset + length > flushed_) flush();
    std::string out(length, '\0');
    for (std::size_t done = 0; done < length;) {
      // pread may deliver less than asked, so the loop continues from done. An end of file before
      // length bytes becomes EIO, which gives the message a reason.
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

  // Changes bytes that were appended before; flushed_ does not move, so this must not be used to
  // extend the file.
  void write(std::uint64_t offset, std::string_view bytes) {
    // Flushing first matters: buffered bytes written later at the same place would undo the
    // change.
    if (offset + bytes.size() > flushed_) flush();
    writeAt(offset, bytes);
  }

  // flushed_ moves only after the write succeeded, so an exception leaves the buffer and its
  // position matching.
  void flush() {
    writeAt(flushed_, buffer_);
    flushed_ += buffer_.size();
    buffer_.clear();
  }

  void close() {
    flush();
    const int fd = fd_;
    // Cleared before the result is checked, so the destructor does not close the descriptor a
    // second time when this throws.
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
        // A write that makes no progress without an error is reported as a full disk rather than
        // retried forever.
        if (n == 0) errno = ENOSPC;
        throw std::runtime_error(systemError("cannot write", path_));
      }
      done += static_cast<std::size_t>(n);
    }
  }

  std::string path_;
  int fd_ = -1;
  // Bytes handed to the file so far, and thus the file offset where buffer_ begins.
  std::uint64_t flushed_ = 0;
  std::string buffer_;
};

// ---------------------------------------------------------------- in memory

DbfWriter::DbfWriter(std::vector<DbfField> fields, unsigned char languageDriver)
    : format_(std::move(fields), languageDriver), memoBlocks_(format_.firstMemoBlock()) {}

// memoBlocks_ is the next free block and starts behind the memo header. Its initialiser uses
// format_, which therefore has to be declared before it.
DbfWriter::DbfWriter(std::vector<DbfField> fields, DbfOptions options)
    : format_(std::move(fields), std::move(options)), memoBlocks_(format_.firstMemoBlock()) {}

// Works on a local memo and block number, so a value that throws halfway through the record leaves
// the writer as it was.
void DbfWriter::addRecord(const std::vector<std::string>& values, bool deleted) {
  std::string memo;
  std::uint32_t next = memoBlocks_;
  records_ += format_.record(values, deleted, memo, next);
  memo_ += memo;
  memoBlocks_ = next;
  ++recordCount_;
}

std::string DbfWriter::dbfBytes() const { return format_.header(recordCount_) + records_ + '\x1A'; }

// The header is made on request, from the current next free block, so more records can be added
// afterwards.
std::string DbfWriter::memoBytes() const {
  if (!hasMemo()) return {};
  return format_.memoHeader(memoBlocks_) + memo_;
}

// Uses the checked file class with an explicit close, so a failure on closing is thrown too; its
// destructor would drop it.
void DbfWriter::save(const std::string& path) const {
  const auto write = [](const std::string& name, const std::string& bytes) {
    DbfStreamWriter::File file(name);
    file.append(bytes);
    file.close();
  };
  write(path, dbfBytes());
  if (hasMemo()) write(format_.memoPath(path), memoBytes());
}

// ---------------------------------------------------------------- streaming

DbfStreamWriter::DbfStreamWriter(const std::string& path, std::vector<DbfField> fields,
                                 unsigned char languageDriver)
    : format_(std::move(fields), languageDriver), dbf_(std::make_unique<File>(path)) {
  // Zeros hold the header's place, since the record count is not known yet; close writes the real
  // one over them.
  dbf_->append(std::string(format_.headerLength(), '\0'));
  if (format_.hasMemo()) {
    memo_ = std::make_unique<File>(format_.memoPath(path));
    // Reserves block 0 for the memo header, which also waits for close.
    memo_->append(std::string(kMemoBlock, '\0'));
  }
}

// Defaulted here, where File is a complete type, as destroying the unique_ptr members requires.
DbfStreamWriter::~DbfStreamWriter() = default;
DbfStreamWriter::DbfStreamWriter(DbfStreamWriter&&) noexcept = default;
DbfStreamWriter& DbfStreamWriter::operator=(DbfStreamWriter&&) noexcept = default;

// The index check protects reads and in-place writes alike. A header of 129 bytes and records of
// 50 put record 2 at 129 + 2 * 50 = 229.
std::uint64_t DbfStreamWriter::recordOffset(std::size_t index) const {
  if (index >= recordCount_)
    throw std::out_of_range("DbfWriter: no record " + std::to_string(index));
  return format_.headerLength() + static_cast<std::uint64_t>(index) * format_.recordLength();
}

void DbfStreamWriter::append(std::string record) {
  if (!dbf_) throw std::logic_error("DbfWriter: the table is closed");
  // The header holds the record count in 32 bits.
  if (recordCount_ == UINT32_MAX) throw std::length_error("DbfWriter: too many records");
  dbf_->append(record);
  ++recordCount_;
}

void DbfStreamWriter::addRecord(const std::vector<std::string>& values, bool deleted) {
  std::string memo;
  std::uint32_t next = memoBlocks_;
  // All values are converted before anything is written, so a bad one leaves both files unchanged.
  std::string record = format_.record(values, deleted, memo, next);
  // The memo goes out before the record that points to it.
  if (!memo.empty()) memo_->append(memo);
  memoBlocks_ = next;
  append(std::move(record));
}

std::string DbfStreamWriter::record(std::size_t index) {
  return dbf_->read(recordOffset(index), format_.recordLength());
}

// Replaces one cell in place with the same number of bytes. The value follows the rules of cell,
// so a memo field takes no new text.
void DbfStreamWriter::setCell(std::size_t index, std::size_t field, const std::string& value) {
  if (field >= format_.fields().size()) throw std::out_of_range("DbfWriter: no such field");
  dbf_->write(recordOffset(index) + format_.cellOffset(field), format_.cell(field, value));
}

// Both records are read before either is written, or the second read could return the first one's
// new bytes. Memo cells move with their records and keep pointing to the right texts, so the memo
// file is untouched.
void DbfStreamWriter::swapRecords(std::size_t a, std::size_t b) {
  std::string first = record(a);
  std::string second = record(b);
  dbf_->write(recordOffset(a), second);
  dbf_->write(recordOffset(b), first);
}

// Appends a duplicate with memo blocks of its own, so the two records share no text.
void DbfStreamWriter::addCopy(std::size_t index, bool deleted) {
  std::string copy = record(index);
  copy[0] = deleted ? '*' : ' ';
  const std::vector<DbfField>& fields = format_.fields();
  for (std::size_t f = 0; f < fields.size(); ++f) {
    // 'M' is the one memo type the constructor admits for dBase III, the layout of this writer.
    if (fields[f].type != 'M') continue;
    const std::string block = format_.cellText(copy, f);
    // A blank cell has no memo, and there is nothing to copy.
    if (block.empty()) continue;
    // The text runs to its two 0x1A, as every reader takes it.
    std::uint64_t offset = std::stoull(block) * kMemoBlock;
    std::string blocks;
    std::size_t end;
    // The search covers all blocks read so far, because the end mark may straddle two: a 511-byte
    // text has its first 0x1A at the end of one block and the second at the start of the next.
    while ((end = blocks.find("\x1A\x1A")) == std::string::npos) {
      blocks += memo_->read(offset, kMemoBlock);
      offset += kMemoBlock;
    }
    std::string memo;
    // The end mark is left out since memoCell adds it again. It also advances memoBlocks_, and its
    // result has the field's width, so later cells keep their offsets.
    copy.replace(format_.cellOffset(f), static_cast<std::size_t>(fields[f].length),
                 format_.memoCell(f, blocks.substr(0, end), memo, memoBlocks_));
    memo_->append(memo);
  }
  append(std::move(copy));
}

// Must be called to get a usable table: the destructor writes neither the headers nor the bytes
// still in the buffer.
void DbfStreamWriter::close() {
  if (!dbf_) throw std::logic_error("DbfWriter: the table is closed");
  dbf_->append("\x1A");
  if (memo_) {
    // Written last in the memo file, when the next free block is final.
    memo_->write(0, format_.memoHeader(memoBlocks_));
    memo_->close();
  }
  // The header goes last: until it is written the file is no table.
  dbf_->write(0, format_.header(recordCount_));
  dbf_->close();
  // An empty dbf_ marks the writer as closed, so a second close or another append throws.
  dbf_.reset();
  memo_.reset();
}

}  // namespace exporta::tools
