/*
 * Reads the first worksheet of an .xlsx package into a grid of display text. read() opens the zip
 * over the ByteSource, follows relationships from the package root to the workbook and on to the
 * sheet, then loads styles and shared strings before the sheet, since endCell() resolves both on
 * the spot. Small parts become pugixml trees; shared strings and the sheet stream through expat,
 * whose events drive one state machine (at_, skipped_) in XlsxReader. Finished cells are staged by
 * row, laid into the grid when the row changes, and merged at the end if rows came out of order.
 */
#include "source/xlsx_reader.h"

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <utility>
#include <vector>

#include "source/cell_text.h"
#include "source/file_names.h"
#include "source/loader.h"
#include "source/text_decoder.h"

namespace exporta {

namespace {

// Rows and columns count from 1, so both limits are themselves valid positions: column 16384 is
// "XFD".
constexpr std::uint32_t kMaxRows = 1048576;
constexpr std::uint32_t kMaxCols = 16384;
// A sheet nests a handful of levels (worksheet, sheetData, row, c, is, r, t); past this bound a
// part is no spreadsheet, and the parser's stack of open elements would grow with the file.
constexpr int kMaxXmlDepth = 256;

// The size test must come first: with a longer tail the subtraction would wrap and substr would
// throw.
bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The result is a view into the same characters, so it lives no longer than the text passed in.
std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Element and attribute names may carry any namespace prefix.
std::string_view localName(const char* name) {
  // "x:row" gives "row", and a name without a colon comes back whole. The view points into the
  // caller's string.
  const std::string_view full(name);
  const auto colon = full.rfind(':');
  return colon == full.npos ? full : full.substr(colon + 1);
}

// A null node has no children, so calls can be nested without checks: a missing outer element
// simply gives a null inner one, and loops over it end at once.
pugi::xml_node child(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && localName(c.name()) == name) return c;
  return {};
}

pugi::xml_node nextSibling(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_node c = node.next_sibling(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && localName(c.name()) == name) return c;
  return {};
}

// A missing attribute and an empty one both give an empty view; hasAttribute() tells them apart.
// The view points into the document's own text.
std::string_view attribute(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
    if (localName(a.name()) == name) return a.value();
  return {};
}

// read() needs this to tell a sheet entry with no id at all from one whose id matches no
// relationship.
bool hasAttribute(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
    if (localName(a.name()) == name) return true;
  return false;
}

// Writes one code point as UTF-8, one to four bytes by range. 0x20AC takes the third branch and
// becomes E2 82 AC. Surrogates are not tested here; appendExcelText() replaces them first.
void appendCodePoint(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

// Returns -1 for a character that is no hex digit, which makes escapeAt() treat the text as no
// escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Excel writes characters that XML cannot hold as _xHHHH_ (and a literal "_x" as _x005F_x).
std::optional<std::uint32_t> escapeAt(std::string_view text, std::size_t i) {
  // An escape takes exactly seven characters, so the length test comes first and keeps the indexes
  // up to i + 6 inside the text.
  if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_')
    return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t k = 2; k < 6; ++k) {
    const int h = hexValue(text[i + k]);
    if (h < 0) return std::nullopt;
    // Four digits, high one first: "000D" builds 0, 0, 0, 13.
    value = value << 4 | static_cast<std::uint32_t>(h);
  }
  return value;
}

// Decodes into a separate string, then passes the whole result through appendValidUtf8(), as the
// shortcut for text without "_x" does. Decoded characters are not scanned again: "_x005F_x000D_"
// yields "_" from its first seven characters and then the plain rest, so the cell shows "_x000D_".
void appendExcelText(std::string& out, std::string_view text) {
  if (text.find("_x") == text.npos) {
    appendValidUtf8(out, text);
    return;
  }
  std::string decoded;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto escape = escapeAt(text, i);
    if (!escape) {
      decoded += text[i++];
      continue;
    }
    std::uint32_t cp = *escape;
    i += 7;
    // The escapes hold UTF-16 units, so a character above 0xFFFF comes as two of them in a row.
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      const auto low = escapeAt(text, i);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        // 0xD83D followed by 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        i += 7;
      } else {
        // Half a pair has no valid UTF-8 form. What follows is not consumed here, so an escape
        // standing next is decoded on its own in the next turn.
        cp = kReplacement;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    appendCodePoint(decoded, cp);
  }
  appendValidUtf8(out, decoded);
}

// Keeps the final slash so that a file name can be appended directly: "xl/workbook.xml" gives
// "xl/". A part at the package root gives an empty string.
std::string folderOf(std::string_view part) {
  const auto slash = part.rfind('/');
  return slash == part.npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// A relationship target as a part name: absolute ("/xl/...") or relative to the source folder.
std::string resolvePart(const std::string& folder, std::string_view target) {
  std::string joined = !target.empty() && target.front() == '/' ? std::string(target.substr(1))
                                                                : folder + std::string(target);
  // Names are rebuilt segment by segment, because entries in the zip are looked up by their plain
  // path: "xl/worksheets/" with "../styles.xml" becomes "xl/styles.xml".
  std::vector<std::string> segments;
  std::size_t start = 0;
  // start ends one past the size, so the last segment, which has no slash after it, is still
  // taken.
  while (start <= joined.size()) {
    auto end = joined.find('/', start);
    if (end == joined.npos) end = joined.size();
    const std::string segment = joined.substr(start, end - start);
    if (segment == "..") {
      // A ".." at the root has nothing to remove and is dropped, so the result cannot climb out of
      // the package.
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string part;
  for (const auto& s : segments) {
    if (!part.empty()) part += '/';
    part += s;
  }
  return part;
}

// How a numeric cell is to be written out. Date covers times as well, since both are stored as
// serial numbers.
enum class ValueStyle : unsigned char { Number, Date, Currency };

// Classifies the format ids a workbook may use without declaring them: 14 is Date, 44 is Currency,
// and 9 falls through to Number. readStyles() looks at the declared formats first, so a declared
// id overrides this table.
ValueStyle builtInStyle(unsigned id) {
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
      (id >= 50 && id <= 58))
    return ValueStyle::Date;
  if ((id >= 5 && id <= 8) || id == 42 || id == 44) return ValueStyle::Currency;
  return ValueStyle::Number;
}

// The part is already resolved to a full name in the package, ready for readPart().
struct Relationship {
  std::string type;
  std::string part;
};

// "AB12" to column 28, row 12 (both from 1); false when it is not a cell reference in range.
bool parseReference(std::string_view ref, std::uint32_t& col, std::uint32_t& row) {
  std::size_t i = 0;
  // The letters are a base 26 number whose digits run from 1 to 26, with no zero: "AB" is 1 * 26 +
  // 2 = 28.
  col = 0;
  // Four letters are enough to reject a column that is too far right: "AAAA" is already 18279. The
  // bound also keeps a long run of letters from overflowing col.
  while (i < ref.size() && i < 4) {
    char c = ref[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    col = col * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
    ++i;
  }
  if (i == 0 || col > kMaxCols) return false;
  row = 0;
  const std::size_t digits = i;
  for (; i < ref.size(); ++i) {
    // At most eight digits are taken, so the row stays below 100 million and cannot overflow
    // before the range test at the end.
    if (ref[i] < '0' || ref[i] > '9' || i - digits >= 8) return false;
    row = row * 10 + static_cast<std::uint32_t>(ref[i] - '0');
  }
  // At least one digit must follow the letters, so "AB" alone fails. On failure col and row may
  // already have been overwritten.
  return i > digits && row >= 1 && row <= kMaxRows;
}

// The reverse of parseReference(), used in messages. Taking one off before each division accounts
// for the missing zero digit: 28 gives "B" from 27 % 26, then 27 / 26 = 1 gives "A".
std::string referenceText(std::uint32_t col, std::uint32_t row) {
  std::string letters;
  for (std::uint32_t c = col; c > 0; c = (c - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row);
}

// The text of one string item or value is kept up to this many bytes of XML: enough for a
// cell's limit even when every character is written as an _xHHHH_ escape.
constexpr std::size_t kMaxRawText = 7 * kMaxCellCharacters + 7;

// Text past the limit is dropped without a signal; callers recognise it by a raw size that has
// reached kMaxRawText. The limit counts bytes, so the last character or escape may be split.
void appendRaw(std::string& raw, std::string_view text) {
  if (raw.size() < kMaxRawText) raw.append(text.substr(0, kMaxRawText - raw.size()));
}

// expat passes names and values alternating in one array that ends with a null pointer. A missing
// attribute and an empty one look the same to the caller.
std::string_view attributeOf(const char** attributes, std::string_view name) {
  for (; *attributes; attributes += 2)
    if (localName(attributes[0]) == name) return attributes[1];
  return {};
}

// The text of a string item (<si>, <is>): its own <t> and the <t> of its runs (<r>), never the
// phonetic guides (<rPh>). Fed the events inside the item.
class StringItem {
 public:
  // Must run before each item, because the object is reused and its text and position carry over
  // otherwise.
  void begin() {
    raw_.clear();
    at_ = At::Top;
    skipped_ = 0;
  }
  // An element that is not expected at the current position adds to skipped_ instead of moving
  // at_, and so does whatever nests in it. For <rPh><t> the count goes to 2, the two ends bring it
  // back to 0, and at_ is still Top.
  void start(std::string_view name) {
    if (skipped_ == 0 && at_ == At::Top && name == "t")
      at_ = At::Text;
    else if (skipped_ == 0 && at_ == At::Top && name == "r")
      at_ = At::Run;
    else if (skipped_ == 0 && at_ == At::Run && name == "t")
      at_ = At::RunText;
    else
      ++skipped_;
  }
  // True when this end closes the item itself.
  bool end() {
    if (skipped_) {
      --skipped_;
      return false;
    }
    // With nothing skipped and no <t> or <r> open, the element that ends must be the one that
    // opened the item.
    if (at_ == At::Top) return true;
    // The text of a run leads back to its run; plain text and a finished run lead back to the top.
    at_ = at_ == At::RunText ? At::Run : At::Top;
    return false;
  }
  void text(std::string_view t) {
    if (skipped_ == 0 && (at_ == At::Text || at_ == At::RunText)) appendRaw(raw_, t);
  }
  const std::string& raw() const { return raw_; }

 private:
  enum class At : unsigned char { Top, Text, Run, RunText };
  At at_ = At::Top;
  std::uint64_t skipped_ = 0;
  std::string raw_;
};

// The package read through libzip from a ByteSource, so that a file that changes while it is
// read gives the source's own error.
struct ZipInput {
  // Held by reference: the source must outlive the open archive, which calls back into it.
  ByteSource& source;
  std::uint64_t position = 0;
  zip_error_t error{};
  // The exception caught in the callback waits here until control is back in C++ frames, where
  // rethrowInputFailure() raises it.
  std::exception_ptr failure;
};

// Answers libzip's commands for a seekable, read-only source. A failure returns -1 with the
// details in in.error, which libzip fetches with ZIP_SOURCE_ERROR. Reads, seeks and tells share
// the one position.
zip_int64_t zipInputCallback(void* state, void* data, zip_uint64_t length,
                             zip_source_cmd_t command) {
  auto& in = *static_cast<ZipInput*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      in.position = 0;
      return 0;
    case ZIP_SOURCE_READ:
      try {
        const std::size_t n =
            in.source.read(in.position, static_cast<char*>(data), static_cast<std::size_t>(length));
        // Moves by the bytes delivered, not by those asked for, since a read near the end may be
        // short.
        in.position += n;
        return static_cast<zip_int64_t>(n);
      } catch (...) {
        // No exception may cross libzip's C frames.
        in.failure = std::current_exception();
        zip_error_set(&in.error, ZIP_ER_READ, EIO);
        return -1;
      }
    case ZIP_SOURCE_CLOSE:
    // Nothing is released here: the ZipInput is a member of the reader, not memory owned by
    // libzip.
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->size = in.source.size();
      // Just the size is known, and the flag tells libzip that this field may be relied on.
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&in.error, data, length);
    case ZIP_SOURCE_SEEK: {
      // libzip works out the target from the start, the current position or the end, and sets the
      // error itself when it falls outside the file.
      const zip_int64_t position =
          zip_source_seek_compute_offset(in.position, in.source.size(), data, length, &in.error);
      if (position < 0) return -1;
      in.position = static_cast<std::uint64_t>(position);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(in.position);
    case ZIP_SOURCE_SUPPORTS:
      // The list must match the cases handled above, as libzip decides from it what it may ask
      // for. The -1 ends the variable argument list.
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&in.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// What expat holds counts against the load's budget. Its allocation functions take no context:
// the budget of the stream being made or parsed on this thread stands in, and every block
// keeps its size and the budget it was charged to, so that it is given back wherever it ends.
thread_local MemoryBudget* parserBudget = nullptr;
// Tells a refusal by the budget from a real shortage of memory, which expat reports in the same
// way. Cleared before each call into expat that reads it afterwards.
thread_local bool parserOverBudget = false;

// Sits directly in front of the memory given to expat. The alignment makes its size a multiple of
// the strictest alignment, so the bytes after it suit any ordinary type, as malloc's own would.
struct alignas(std::max_align_t) ParserBlock {
  std::size_t size;
  MemoryBudget* budget;
};

// Turns the budget's exception into a plain false, because the callers run inside expat's C
// frames. Without a budget nothing is charged and the allocation goes ahead.
bool chargeParser(MemoryBudget* budget, std::size_t bytes) {
  if (!budget) return true;
  try {
    budget->charge(bytes);
    return true;
  } catch (const MemoryBudgetExceeded&) {
    parserOverBudget = true;  // expat sees a failed allocation; the stream raises the rest
    return false;
  }
}

// The header is charged along with the request. Charging comes before malloc, so memory beyond the
// limit is not taken even briefly, and the charge is given back if malloc fails.
void* parserMalloc(std::size_t n) {
  MemoryBudget* budget = parserBudget;
  if (!chargeParser(budget, sizeof(ParserBlock) + n)) return nullptr;
  auto* block = static_cast<ParserBlock*>(std::malloc(sizeof(ParserBlock) + n));
  if (!block) {
    if (budget) budget->release(sizeof(ParserBlock) + n);
    return nullptr;
  }
  *block = {n, budget};
  return block + 1;
}

void parserFree(void* p) {
  if (!p) return;
  ParserBlock* block = static_cast<ParserBlock*>(p) - 1;
  // Uses the budget stored in the block, not the one now set for the thread, so the charge returns
  // to where it was taken from.
  if (block->budget) block->budget->release(sizeof(ParserBlock) + block->size);
  std::free(block);
}

void* parserRealloc(void* p, std::size_t n) {
  if (!p) return parserMalloc(n);
  ParserBlock* block = static_cast<ParserBlock*>(p) - 1;
  MemoryBudget* const budget = block->budget;
  const std::size_t old = block->size;
  // Growth is charged up front: from 100 to 160 bytes charges 60. When that is refused the old
  // block stays valid with its old charge, as callers of realloc expect.
  if (n > old && !chargeParser(budget, n - old)) return nullptr;
  auto* moved = static_cast<ParserBlock*>(std::realloc(block, sizeof(ParserBlock) + n));
  if (!moved) {
    if (budget && n > old) budget->release(n - old);
    return nullptr;
  }
  // Shrinking is credited after realloc has succeeded; before that the larger block might still be
  // in use.
  if (budget && n < old) budget->release(old - n);
  // realloc has carried the header along, so the budget pointer is intact and just the size needs
  // updating.
  moved->size = n;
  return moved + 1;
}

// The order malloc, realloc, free is the one expat's structure declares.
const XML_Memory_Handling_Suite kParserMemory{parserMalloc, parserRealloc, parserFree};

// The budget that expat's allocations on this thread are charged to, for a while.
class ParserBudget {
 public:
  // Keeps the budget set before and puts it back on destruction, so these scopes can nest on one
  // thread.
  explicit ParserBudget(MemoryBudget& budget) : previous_(std::exchange(parserBudget, &budget)) {}
  ~ParserBudget() { parserBudget = previous_; }
  ParserBudget(const ParserBudget&) = delete;
  ParserBudget& operator=(const ParserBudget&) = delete;

 private:
  MemoryBudget* previous_;
};

// Hands the events of an XML stream to a handler (start, end, text). A handler's exception is
// kept while expat unwinds and raised again after it. What the parser holds is charged to the
// budget, and elements may nest kMaxXmlDepth levels at most.
template <typename Handler>
class XmlStream {
 public:
  XmlStream(Handler& handler, MemoryBudget& budget)
      : handler_(handler), budget_(budget), parser_(create(budget)) {
    // expat hands this pointer back to the callbacks, so the object must stay where it is; copying
    // is deleted for that reason.
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &XmlStream::onStart, &XmlStream::onEnd);
    XML_SetCharacterDataHandler(parser_, &XmlStream::onText);
  }
  ~XmlStream() {
    const ParserBudget charged(budget_);
    XML_ParserFree(parser_);
  }
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // False with the parser's message when the XML is not well formed; MemoryBudgetExceeded when
  // the parser needs more than the budget leaves.
  bool feed(const char* bytes, std::size_t n, bool last, std::string& message) {
    // Callers pass the document in pieces, with last set on the final one, which may be empty. The
    // size is narrowed to int for expat; readPart() hands over at most 65536 bytes at a time.
    const ParserBudget charged(budget_);
    parserOverBudget = false;
    const auto status = XML_Parse(parser_, bytes, static_cast<int>(n), last ? 1 : 0);
    // Checked before the status: stopping the parser for a handler's exception also makes
    // XML_Parse report an error, and the exception is the true cause.
    if (failure_) std::rethrow_exception(failure_);
    if (status == XML_STATUS_OK) return true;
    // Must precede the message below, or a spent budget would be reported as damaged XML.
    if (parserOverBudget) throw MemoryBudgetExceeded(budget_.limit());
    message = std::string(XML_ErrorString(XML_GetErrorCode(parser_))) + ", linha " +
              std::to_string(XML_GetCurrentLineNumber(parser_));
    return false;
  }
  // Whether the stream stopped at an element nested deeper than kMaxXmlDepth.
  bool tooDeep() const { return tooDeep_; }

 private:
  template <typename Call>
  void guarded(Call call) {
    // expat may still deliver an event or two after being stopped; these must not reach a handler
    // that has already failed.
    if (failure_) return;
    try {
      call();
    } catch (...) {
      failure_ = std::current_exception();
      XML_StopParser(parser_, XML_FALSE);
    }
  }
  static XML_Parser create(MemoryBudget& budget) {
    const ParserBudget charged(budget);
    parserOverBudget = false;
    // A null encoding leaves the choice to the document. No namespace separator is given, so names
    // arrive with their prefixes as written and localName() strips them.
    XML_Parser parser = XML_ParserCreate_MM(nullptr, &kParserMemory, nullptr);
    if (parser) return parser;
    if (parserOverBudget) throw MemoryBudgetExceeded(budget.limit());
    throw std::bad_alloc();
  }
  static void onStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    auto& s = *static_cast<XmlStream*>(self);
    // Level 256 still passes and level 257 stops the parser. No exception is kept for it: feed()
    // returns false and the caller asks tooDeep().
    if (++s.depth_ > kMaxXmlDepth) {
      s.tooDeep_ = true;
      XML_StopParser(s.parser_, XML_FALSE);
      return;
    }
    s.guarded([&] { s.handler_.start(localName(name), attributes); });
  }
  static void onEnd(void* self, const XML_Char* name) {
    auto& s = *static_cast<XmlStream*>(self);
    --s.depth_;
    s.guarded([&] { s.handler_.end(localName(name)); });
  }
  static void onText(void* self, const XML_Char* text, int length) {
    auto& s = *static_cast<XmlStream*>(self);
    s.guarded([&] { s.handler_.text(std::string_view(text, static_cast<std::size_t>(length))); });
  }

  Handler& handler_;
  MemoryBudget& budget_;
  XML_Parser parser_;
  // Holds the first exception a handler throws, until feed() can raise it outside expat's frames.
  std::exception_ptr failure_;
  int depth_ = 0;
  bool tooDeep_ = false;
};

// A charge on the budget for as long as an object lives.
class HeldCharge {
 public:
  explicit HeldCharge(MemoryBudget& budget) : budget_(budget) {}
  ~HeldCharge() { budget_.release(bytes_); }
  HeldCharge(const HeldCharge&) = delete;
  HeldCharge& operator=(const HeldCharge&) = delete;
  void add(std::uint64_t bytes) {
    // Charges before counting: if the budget refuses, bytes_ is unchanged and the destructor gives
    // back just what was really taken.
    budget_.charge(bytes);
    bytes_ += bytes;
  }

 private:
  MemoryBudget& budget_;
  std::uint64_t bytes_ = 0;
};

// A whole-document part (relationships, workbook, styles) held in memory for pugixml; its
// text and the tree built from it count against the budget.
struct SmallPart {
  // The order of the members matters, as they are destroyed in reverse: the tree goes before the
  // text it points into, and the charge is given back last.
  explicit SmallPart(MemoryBudget& budget) : charge(budget) {}
  HeldCharge charge;
  std::string text;
  pugi::xml_document document;
};

// One object serves one call of read(): styles, shared strings, staged cells and cut notes gather
// in it and are not reset for a second file.
class XlsxReader {
 public:
  XlsxReader(ByteSource& source, const RegionalSettings& regional, ReadContext& context)
      : input_{source, 0, {}, nullptr},
        fileName_(source.name()),
        regional_(regional),
        context_(context),
        grid_(0, &context.budget) {
    // The buffers get their budget here, before anything is appended, so that their growth is
    // counted from the first byte.
    sharedText_.setBudget(&context.budget);
    sharedEnds_.setBudget(&context.budget);
    rowText_.setBudget(&context.budget);
    rowCells_.setBudget(&context.budget);
    lateText_.setBudget(&context.budget);
    lateCells_.setBudget(&context.budget);
    grid_.setSourceKind(Grid::SourceKind::SheetRow, 1);
  }
  ~XlsxReader() {
    // Closes the archive without writing. It may call back into input_, which is still alive
    // because members are destroyed after this body.
    if (zip_) zip_discard(zip_);
  }

  Grid read();

  // Events of the shared strings part and of the sheet (see the handlers below).
  void sharedStart(std::string_view name);
  void sharedEnd(std::string_view name);
  void sheetStart(std::string_view name, const char** attributes);
  void sheetEnd(std::string_view name);
  void text(std::string_view text);

 private:
  // Adds the file name and the final full stop, so a reason is passed as a phrase in lower case
  // with no stop of its own.
  [[noreturn]] void fail(const std::string& reason) const {
    throw LoadError("O arquivo '" + fileName_ + "' não é uma planilha .xlsx válida: " + reason +
                    ".");
  }
  // Call it before fail() wherever libzip reports an error, so that the source's own error wins
  // over the general message. The exchange clears it, so it is raised once.
  void rethrowInputFailure() {
    if (input_.failure) std::rethrow_exception(std::exchange(input_.failure, nullptr));
  }

  void open();
  zip_int64_t locate(const std::string& name);
  // Hands the part's bytes to onChunk as they are unpacked, an empty chunk last; false when
  // the package has no such part.
  template <typename OnChunk>
  bool readPart(const std::string& name, OnChunk onChunk);
  std::unique_ptr<SmallPart> readSmallPart(const std::string& name);
  template <typename Handler>
  bool streamPart(const std::string& name, Handler& handler);
  std::map<std::string, Relationship> relationships(const std::string& part);
  void readStyles(const std::string& part);
  void readSharedStrings(const std::string& part);
  void readSheet(const std::string& part);

  void beginRow(const char** attributes);
  void beginCell(const char** attributes);
  void endCell();
  void appendNumberCell(std::string_view text);
  // Returns false, with cellText_ untouched, when the serial is outside the dates that can be
  // shown; the cell is then written as a number.
  bool appendSerialDate(double serial);
  void stage(std::uint32_t row, std::uint32_t col);
  void flushRow();
  Grid finishGrid();

  ZipInput input_;
  // A reference to the source's own string, so the source must outlive the reader.
  const std::string& fileName_;
  const RegionalSettings& regional_;
  ReadContext& context_;
  zip_t* zip_ = nullptr;
  CellCuts cuts_;

  bool date1904_ = false;
  // A cell's s attribute is a position in this list, so it holds one entry for each xf, in file
  // order.
  std::vector<ValueStyle> styles_;  // by cell format (xf) index
  PageBuffer sharedText_;           // all shared strings, back to back
  // String k runs from the end of string k - 1, or from 0 for the first, up to its own end.
  PageBuffer sharedEnds_;           // std::uint64_t end of each

  // Where the stream is: the elements read, and how deep inside one that is not.
  enum class At : unsigned char {
    Document,
    Root,  // <sst> or <worksheet>
    Item,  // <si>, or a cell's <is>
    SheetData,
    Row,
    Cell,
    Value
  };
  At at_ = At::Document;
  // Depth inside an element that is not read. While it is above zero, at_ does not move and starts
  // and ends just count.
  std::uint64_t skipped_ = 0;
  // Set at the end of the first <sheetData>, so that a second one is skipped.
  bool sheetDataRead_ = false;
  std::string raw_;       // text of the cell's <v>
  StringItem item_;       // the shared string, or the cell's inline string
  std::string cellText_;  // the cell's text in the grid

  // The cell being read.
  std::uint32_t row_ = 0, col_ = 0, cellRow_ = 0;
  // A copy, because expat's attribute strings are valid only during the start callback, while the
  // type is needed when the cell ends.
  std::string type_;
  std::size_t style_ = 0;
  bool hasValue_ = false, hasInline_ = false;

  // Cells of one row are gathered, then laid into the grid: rows come in order, so the grid is
  // built as the sheet streams by. A row given again out of order is kept aside and merged at
  // the end.
  struct RowCell {
    std::uint32_t col;
    std::uint32_t end;  // in rowText_
  };
  struct LateCell {
    // Unlike RowCell, this keeps the begin too: late cells are sorted later, and a neighbour's end
    // would no longer mark the start.
    std::uint32_t row, col;
    std::uint64_t begin, end;  // in lateText_
  };
  std::uint32_t rowOfCells_ = 0;
  PageBuffer rowText_, rowCells_;
  PageBuffer lateText_, lateCells_;
  // Largest position of the cells staged so far. Formatted cells without a value are not staged
  // and do not widen the result; maxRow_ of 0 means no cell was staged.
  std::uint32_t maxRow_ = 0, maxCol_ = 0;
  Grid::Builder grid_;
};

void XlsxReader::open() {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(zipInputCallback, &input_, &error);
  if (!source) {
    zip_error_fini(&error);
    fail("não foi possível ler o conteúdo compactado");
  }
  // On success the archive owns the source. On failure ownership stays here, hence the
  // zip_source_free() below.
  zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!zip_) {
    zip_source_free(source);
    rethrowInputFailure();
    fail("não é um arquivo compactado (zip) legível");
  }
}

zip_int64_t XlsxReader::locate(const std::string& name) {
  // Tries the exact name first and then ignores case, so an exact match wins when a package holds
  // both.
  zip_int64_t index = zip_name_locate(zip_, name.c_str(), 0);
  if (index < 0) index = zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
  if (index >= 0) return index;
  // Some writers store the parts as "xl\workbook.xml": a backslash stands for the slash.
  const zip_int64_t entries = zip_get_num_entries(zip_, 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    const char* entry = zip_get_name(zip_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!entry) continue;
    const std::string_view stored(entry);
    // Swapping one character for another keeps the length, so names of a different length can be
    // passed over before copying.
    if (stored.size() != name.size() || stored.find('\\') == stored.npos) continue;
    std::string slashed(stored);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    if (slashed == name) return i;
    // The first match that differs by case is remembered while the search goes on for an exact
    // one. If neither turns up, index is still negative and means not found.
    if (index < 0 && equalIgnoringAsciiCase(slashed, name)) index = i;
  }
  return index;
}

// Looks the part up and unpacks it in pieces of up to 64 KiB, so a large sheet is not held whole.
// A missing part is left to the caller to judge, while a damaged one ends in fail().
template <typename OnChunk>
bool XlsxReader::readPart(const std::string& name, OnChunk onChunk) {
  const zip_int64_t index = locate(name);
  if (index < 0) return false;
  zip_file_t* file = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
  if (!file) {
    rethrowInputFailure();
    fail("não foi possível abrir a parte '" + name + "'");
  }
  // Closes the entry on the way out, also when onChunk or fail() throws.
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(file, zip_fclose);
  char buffer[1 << 16];
  for (;;) {
    const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
    if (n < 0) {
      rethrowInputFailure();
      fail("a parte '" + name + "' está corrompida");
    }
    // Handed over before the test for the end, so the empty chunk reaches the callback;
    // streamPart() uses it to tell expat that the document is complete.
    onChunk(std::string_view(buffer, static_cast<std::size_t>(n)));
    if (n == 0) return true;
  }
}

// Returns null when the part is missing, and each caller decides what that means: no
// relationships, no styles, or an error for the workbook.
std::unique_ptr<SmallPart> XlsxReader::readSmallPart(const std::string& name) {
  auto part = std::make_unique<SmallPart>(context_.budget);
  const bool found = readPart(name, [&](std::string_view chunk) {
    // The tree pugixml builds takes about twice the text again.
    part->charge.add(3 * static_cast<std::uint64_t>(chunk.size()));
    part->text.append(chunk);
  });
  if (!found) return nullptr;
  // Parses in place: the tree's strings point into part->text, which must not be changed from here
  // on.
  const pugi::xml_parse_result result = part->document.load_buffer_inplace(
      part->text.data(), part->text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
  if (!result) fail("o XML da parte '" + name + "' está corrompido (" + result.description() + ")");
  return part;
}

template <typename Handler>
bool XlsxReader::streamPart(const std::string& name, Handler& handler) {
  // The parser is set up before the part is looked up, and false still means that the part does
  // not exist.
  XmlStream<Handler> xml(handler, context_.budget);
  std::string message;
  return readPart(name, [&](std::string_view chunk) {
    if (xml.feed(chunk.data(), chunk.size(), chunk.empty(), message)) return;
    // Asked first, because feed() gives no special message for XML nested too deep.
    if (xml.tooDeep())
      fail("a parte '" + name + "' aninha elementos XML em mais de " +
           std::to_string(kMaxXmlDepth) + " níveis, o que nenhuma planilha faz");
    fail("o XML da parte '" + name + "' está corrompido (" + message + ")");
  });
}

std::map<std::string, Relationship> XlsxReader::relationships(const std::string& part) {
  std::map<std::string, Relationship> rels;
  // "xl/workbook.xml" leads to "xl/_rels/workbook.xml.rels", and an empty part name to
  // "_rels/.rels", the relationships of the package itself.
  const std::string relsName =
      folderOf(part) + "_rels/" + part.substr(folderOf(part).size()) + ".rels";
  const auto content = readSmallPart(relsName);
  if (!content) return rels;
  const std::string folder = folderOf(part);
  for (pugi::xml_node r = child(child(content->document, "Relationships"), "Relationship"); r;
       r = nextSibling(r, "Relationship")) {
    // An external target is an address outside the package, not a part that could be opened.
    if (equalIgnoringAsciiCase(attribute(r, "TargetMode"), "External")) continue;
    // emplace keeps the first entry when an Id is given twice.
    rels.emplace(std::string(attribute(r, "Id")),
                 Relationship{std::string(attribute(r, "Type")),
                              resolvePart(folder, attribute(r, "Target"))});
  }
  return rels;
}

void XlsxReader::readStyles(const std::string& part) {
  const auto content = readSmallPart(part);
  if (!content) return;
  const pugi::xml_node sheet = child(content->document, "styleSheet");
  // Declared formats are classified first, because the xf entries below refer to them by id.
  std::map<unsigned, ValueStyle> custom;
  for (pugi::xml_node f = child(child(sheet, "numFmts"), "numFmt"); f;
       f = nextSibling(f, "numFmt")) {
    unsigned id = 0;
    const std::string_view idText = attribute(f, "numFmtId");
    std::from_chars(idText.data(), idText.data() + idText.size(), id);
    const std::string_view code = attribute(f, "formatCode");
    // The date test comes first, so a code with both date letters and a currency symbol counts as
    // a date.
    custom[id] = isDateFormatCode(code)       ? ValueStyle::Date
                 : isCurrencyFormatCode(code) ? ValueStyle::Currency
                                              : ValueStyle::Number;
  }
  for (pugi::xml_node xf = child(child(sheet, "cellXfs"), "xf"); xf; xf = nextSibling(xf, "xf")) {
    unsigned id = 0;
    const std::string_view idText = attribute(xf, "numFmtId");
    std::from_chars(idText.data(), idText.data() + idText.size(), id);
    const auto found = custom.find(id);
    // Adds an entry even when numFmtId is missing, in which case the id stays 0; leaving one out
    // would shift the index of the formats after it.
    styles_.push_back(found != custom.end() ? found->second : builtInStyle(id));
  }
}

// The shared strings: <sst><si> items, each its own <t> or the <t> of its runs (<r>), never
// the phonetic guides (<rPh>).
struct SharedStringsEvents {
  // Gives XmlStream the start, end and text it calls for, and passes them to the reader's methods
  // for this part. The attributes are dropped, as no element here needs them.
  XlsxReader& reader;
  void start(std::string_view name, const char**) { reader.sharedStart(name); }
  void end(std::string_view name) { reader.sharedEnd(name); }
  void text(std::string_view t) { reader.text(t); }
};

// Inside an item the events belong to item_, which counts its own skipped elements. Outside, just
// <sst> and its <si> are entered and the rest is skipped.
void XlsxReader::sharedStart(std::string_view name) {
  if (at_ == At::Item) return item_.start(name);
  if (skipped_) {
    ++skipped_;
  } else if (at_ == At::Document && name == "sst") {
    at_ = At::Root;
  } else if (at_ == At::Root && name == "si") {
    at_ = At::Item;
    item_.begin();
  } else {
    ++skipped_;
  }
}

void XlsxReader::sharedEnd(std::string_view) {
  if (at_ == At::Item) {
    if (!item_.end()) return;
    cellText_.clear();
    appendExcelText(cellText_, item_.raw());
    // The index of the string being finished, from 0, as cells refer to it.
    const std::uint64_t count = sharedEnds_.size() / sizeof(std::uint64_t);
    // cutToCellLimit() stands first so that it is called in either case. The raw size reveals text
    // that appendRaw() dropped, which the decoded text would not show.
    if (cutToCellLimit(cellText_) || item_.raw().size() >= kMaxRawText)
      cuts_.note("texto compartilhado " + std::to_string(count));
    sharedText_.append(cellText_.data(), cellText_.size());
    // An end is stored for an empty string too, so the indexes of later strings stay right.
    sharedEnds_.push(static_cast<std::uint64_t>(sharedText_.size()));
    at_ = At::Root;
  } else if (skipped_) {
    --skipped_;
  } else if (at_ == At::Root) {
    at_ = At::Document;
  }
}

// Serves both streams. expat may split one text into several calls, so the pieces are appended.
// Text outside an item or a <v>, such as a formula's, is ignored.
void XlsxReader::text(std::string_view t) {
  if (at_ == At::Item)
    item_.text(t);
  else if (at_ == At::Value && !skipped_)
    appendRaw(raw_, t);
}

void XlsxReader::readSharedStrings(const std::string& part) {
  at_ = At::Document;
  skipped_ = 0;
  SharedStringsEvents events{*this};
  // The result is not needed: without the part there are no strings, and a cell that refers to one
  // fails in endCell().
  streamPart(part, events);
}

// The sheet: <worksheet><sheetData><row><c> with its <v> or its inline string <is>.
struct SheetEvents {
  XlsxReader& reader;
  void start(std::string_view name, const char** attributes) {
    reader.sheetStart(name, attributes);
  }
  void end(std::string_view name) { reader.sheetEnd(name); }
  void text(std::string_view t) { reader.text(t); }
};

void XlsxReader::sheetStart(std::string_view name, const char** attributes) {
  if (at_ == At::Item) return item_.start(name);
  if (skipped_) {
    ++skipped_;
    return;
  }
  // A recognised element changes next; if it is still equal to at_ after the switch, the element
  // is unknown here and is skipped with its content.
  At next = at_;
  switch (at_) {
    case At::Document:
      if (name == "worksheet") next = At::Root;
      break;
    case At::Root:
      if (name == "sheetData" && !sheetDataRead_) next = At::SheetData;
      break;
    case At::SheetData:
      if (name == "row") {
        beginRow(attributes);
        next = At::Row;
      }
      break;
    case At::Row:
      if (name == "c") {
        beginCell(attributes);
        next = At::Cell;
      }
      break;
    case At::Cell:
      // A second <v> or <is> in a cell is skipped, so the first one stands.
      if (name == "v" && !hasValue_) {
        hasValue_ = true;
        next = At::Value;
      } else if (name == "is" && !hasInline_) {
        hasInline_ = true;
        item_.begin();
        next = At::Item;
      }
      break;
    default:
      break;
  }
  if (next == at_)
    ++skipped_;
  else
    at_ = next;
}

// An end that gets past the two tests closes an element that sheetStart() entered, so at_ alone
// tells which one it is.
void XlsxReader::sheetEnd(std::string_view) {
  if (at_ == At::Item) {
    if (item_.end()) at_ = At::Cell;
    return;
  }
  if (skipped_) {
    --skipped_;
    return;
  }
  switch (at_) {
    case At::Root:
      at_ = At::Document;
      break;
    case At::SheetData:
      sheetDataRead_ = true;
      at_ = At::Root;
      break;
    case At::Row:
      // The staged cells are not flushed here. stage() does that when the row number changes, so
      // two <row> elements in succession with the same number join into one row.
      at_ = At::SheetData;
      break;
    case At::Cell:
      endCell();
      at_ = At::Row;
      break;
    case At::Value:
      at_ = At::Cell;
      break;
    default:
      break;
  }
}

void XlsxReader::beginRow(const char** attributes) {
  const std::string_view rowText = attributeOf(attributes, "r");
  if (!rowText.empty()) {
    std::uint32_t value = 0;
    // The number must take up the whole attribute: "12x" leaves ptr short of the end and fails.
    const auto [ptr, ec] = std::from_chars(rowText.data(), rowText.data() + rowText.size(), value);
    if (ec != std::errc() || ptr != rowText.data() + rowText.size() || value < 1 ||
        value > kMaxRows)
      fail("a linha '" + std::string(rowText) + "' está fora dos limites de uma planilha");
    row_ = value;
  } else {
    // A row without a number follows the one before it, and the first such row is 1.
    if (++row_ > kMaxRows) fail("há linhas demais na planilha");
  }
  // Back to zero so that a first cell without a reference becomes column 1.
  col_ = 0;
}

void XlsxReader::beginCell(const char** attributes) {
  const std::string_view ref = attributeOf(attributes, "r");
  // The row of the enclosing <row> applies unless the cell's own reference names another.
  cellRow_ = row_;
  if (!ref.empty()) {
    // Also sets col_, so counting goes on from there: after "C5" a cell without a reference is
    // column 4.
    if (!parseReference(ref, col_, cellRow_))
      fail("a referência de célula '" + std::string(ref) + "' é inválida");
  } else if (++col_ > kMaxCols) {
    fail("há colunas demais na linha " + std::to_string(row_));
  }
  type_ = attributeOf(attributes, "t");
  style_ = 0;
  const std::string_view styleText = attributeOf(attributes, "s");
  // Without an s attribute the index stays 0, the first format.
  std::from_chars(styleText.data(), styleText.data() + styleText.size(), style_);
  hasValue_ = hasInline_ = false;
  raw_.clear();
  item_.begin();
}

void XlsxReader::readSheet(const std::string& part) {
  at_ = At::Document;
  skipped_ = 0;
  SheetEvents events{*this};
  // Unlike shared strings, the sheet must exist.
  if (!streamPart(part, events)) fail("falta a parte '" + part + "' da primeira planilha");
}

// Turns the raw text gathered for the cell into display text by its type, then stages it. A cell
// without a value returns before stage(), so it leaves no trace in the row or in the sheet's
// extent.
void XlsxReader::endCell() {
  // A lambda, so that the reference is built just for the cells that need it in a message.
  const auto ref = [&] { return referenceText(col_, cellRow_); };
  cellText_.clear();
  bool cut = false;
  if (type_ == "inlineStr") {
    if (hasInline_)
      appendExcelText(cellText_, item_.raw()), cut = item_.raw().size() >= kMaxRawText;
    else if (hasValue_)
      appendExcelText(cellText_, raw_), cut = raw_.size() >= kMaxRawText;
    else
      return;
  } else if (!hasValue_) {
    return;  // no value: a formatted but empty cell
  } else if ((type_.empty() || type_ == "n" || type_ == "s" || type_ == "b" || type_ == "d") &&
             trimmed(raw_).empty()) {
    return;  // an empty cached value (a formula never calculated, openpyxl's <v/>): no value
  } else if (type_ == "s") {
    const std::string_view text = trimmed(raw_);
    std::size_t index = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
    const std::size_t count = sharedEnds_.size() / sizeof(std::uint64_t);
    // The index must be below the count of strings read, or the lookups below would run past the
    // buffers.
    if (ec != std::errc() || ptr != text.data() + text.size() || index >= count)
      fail("a célula " + ref() + " aponta para o texto compartilhado '" + std::string(text) +
           "', que não existe");
    const std::uint64_t* ends = sharedEnds_.as<std::uint64_t>();
    const std::uint64_t from = index == 0 ? 0 : ends[index - 1];
    // With ends 2 and 5, index 1 copies 3 bytes from position 2. The text was decoded and measured
    // against the limit in sharedEnd(), so cut stays false.
    cellText_.append(sharedText_.data() + from, ends[index] - from);
  } else if (type_ == "str") {
    appendExcelText(cellText_, raw_);
    cut = raw_.size() >= kMaxRawText;
  } else if (type_ == "b") {
    const std::string_view text = trimmed(raw_);
    if (text == "1" || text == "true")
      cellText_ += logicalText(true);
    else if (text == "0" || text == "false")
      cellText_ += logicalText(false);
    else
      fail("a célula " + ref() + " tem o valor lógico inválido '" + std::string(text) + "'");
  } else if (type_ == "e") {
    // Error values such as #DIV/0! are shown as written, without decoding escapes.
    appendValidUtf8(cellText_, trimmed(raw_));
    cut = raw_.size() >= kMaxRawText;
  } else if (type_ == "d") {
    // ISO 8601 date and time: yyyy-mm-ddThh:mm:ss, either part may be missing.
    const std::string_view text = trimmed(raw_);
    // Year, month, day, hour, minute, second; parts that are absent keep 0.
    int parts[6] = {0, 0, 0, 0, 0, 0};
    std::size_t pos = 0;
    bool ok = true;
    // Takes exactly width characters and moves pos on success alone, so "2024-1-05" fails at the
    // month, where "1-" is no number of two digits.
    const auto number = [&](int& out, std::size_t width) {
      if (pos + width > text.size()) return false;
      const auto [ptr, ec] = std::from_chars(text.data() + pos, text.data() + pos + width, out);
      if (ec != std::errc() || ptr != text.data() + pos + width) return false;
      pos += width;
      return true;
    };
    const auto expect = [&](char sep) { return pos < text.size() && text[pos++] == sep; };
    // A dash at index 4 marks a leading date. A time alone gets 30/12/1899 as its date to make a
    // full value: "12:30" gives 1899, 12, 30, 12, 30, 0.
    const bool hasDate = text.size() >= 10 && text[4] == '-';
    if (hasDate)
      ok = number(parts[0], 4) && expect('-') && number(parts[1], 2) && expect('-') &&
           number(parts[2], 2) && isValidDate(parts[0], parts[1], parts[2]);
    else
      parts[0] = 1899, parts[1] = 12, parts[2] = 30;
    // A date with nothing after it is complete and stands for midnight.
    if (ok && pos < text.size()) {
      if (hasDate) ok = expect('T');
      ok = ok && number(parts[3], 2) && expect(':') && number(parts[4], 2) && parts[3] < 24 &&
           parts[4] < 60;
      if (ok && pos < text.size() && text[pos] == ':')
        ok = expect(':') && number(parts[5], 2) && parts[5] < 60;
      // Fractions of a second and a zone are not shown.
      while (ok && pos < text.size() && text[pos] != 'Z' && text[pos] != '+' && text[pos] != '-') {
        const char ch = text[pos++];
        ok = ch == '.' || (ch >= '0' && ch <= '9');
      }
    }
    if (!ok || (!hasDate && text.empty()))
      fail("a célula " + ref() + " tem a data inválida '" + std::string(text) + "'");
    appendDateTimeText(cellText_,
                       CellDateTime{parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]},
                       regional_);
  } else if (type_.empty() || type_ == "n") {
    appendNumberCell(trimmed(raw_));
  } else {
    fail("a célula " + ref() + " tem o tipo desconhecido '" + type_ + "'");
  }
  // cutToCellLimit() is on the left because || would skip the call when cut is already true.
  if (cutToCellLimit(cellText_) || cut) cuts_.note("célula " + ref());
  stage(cellRow_, col_);
}

void XlsxReader::appendNumberCell(std::string_view text) {
  double value = 0;
  // from_chars ignores the locale, so the point is the decimal sign whatever the system's
  // settings. It also accepts "inf" and "nan", which the isfinite() test turns away.
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() ||
      !std::isfinite(value))
    fail("a célula " + referenceText(col_, cellRow_) + " tem o número inválido '" +
         std::string(text.substr(0, 100)) + "'");
  // An index beyond the known formats, or a workbook without styles, falls back to a plain number.
  const ValueStyle kind = style_ < styles_.size() ? styles_[style_] : ValueStyle::Number;
  // A serial that is no date that can be shown falls through and is written as a number.
  if (kind == ValueStyle::Date && appendSerialDate(value)) return;
  // Excel hands currency-formatted cells over as currency: four decimals at most.
  if (kind == ValueStyle::Currency && std::fabs(value) < 9.2e14) {
    appendCurrencyText(cellText_, static_cast<std::int64_t>(std::nearbyint(value * 10000.0)),
                       regional_);
    return;
  }
  appendNumberText(cellText_, value, regional_);
}

bool XlsxReader::appendSerialDate(double serial) {
  constexpr double kLastSerial = 2958466.0;  // 01/01/10000
  // Written as a negation so that NaN would be turned away as well as negative serials.
  if (!(serial >= 0) || serial >= kLastSerial) return false;
  // Rounds to whole milliseconds before splitting, so that a time stored a hair too low does not
  // lose a second. The rounding can carry into the next day: 1.9999999999 becomes day 2 at
  // midnight.
  const auto milliseconds = static_cast<std::int64_t>(std::llround(serial * 86400000.0));
  std::int64_t day = milliseconds / 86400000;
  const std::int64_t timeOfDay = milliseconds % 86400000;
  CellDateTime value;
  if (date1904_) {
    day += 1462;  // 01/01/1904
    // Tested again, because the shift can push a serial that passed the first test beyond the last
    // day.
    if (day >= static_cast<std::int64_t>(kLastSerial)) return false;
    value = dateFromSerialDay(day);
  } else if (day == 60) {
    value = CellDateTime{1900, 2, 29};  // the leap day Excel keeps for Lotus' sake
  } else {
    // The calendar has no 29/02/1900, so serials 1 to 59 are passed one higher to make up for the
    // extra day 60: 59 goes in as 60, while 61 goes in unchanged.
    value = dateFromSerialDay(day >= 1 && day < 60 ? day + 1 : day);
    // Rounding a serial just below the limit can carry it into the year 10000.
    if (value.year > 9999) return false;
  }
  const std::int64_t seconds = timeOfDay / 1000;  // milliseconds are not shown
  // 45296 seconds give hour 12, minute 754 % 60 = 34 and second 56.
  value.hour = static_cast<int>(seconds / 3600);
  value.minute = static_cast<int>(seconds / 60 % 60);
  value.second = static_cast<int>(seconds % 60);
  appendDateTimeText(cellText_, value, regional_);
  return true;
}

void XlsxReader::stage(std::uint32_t row, std::uint32_t col) {
  // Must come before rowOfCells_ is changed, since flushRow() lays the staged cells under the old
  // number.
  if (row != rowOfCells_ && !rowCells_.empty()) flushRow();
  rowOfCells_ = row;
  rowText_.append(cellText_.data(), cellText_.size());
  // Pushed after the text, so the buffer's size is this cell's end and the next cell's start.
  rowCells_.push(RowCell{col, static_cast<std::uint32_t>(rowText_.size())});
  maxRow_ = std::max(maxRow_, row);
  maxCol_ = std::max(maxCol_, col);
}

void XlsxReader::flushRow() {
  if (rowCells_.empty()) return;
  const std::size_t count = rowCells_.size() / sizeof(RowCell);
  const RowCell* cells = rowCells_.as<RowCell>();
  const auto textOf = [&](std::size_t k) {
    const std::uint32_t begin = k == 0 ? 0 : cells[k - 1].end;
    return std::string_view(rowText_.data() + begin, cells[k].end - begin);
  };
  // Cells in column order; a cell given twice: the later one stands.
  std::vector<std::uint32_t> order(count);
  for (std::size_t k = 0; k < count; ++k) order[k] = static_cast<std::uint32_t>(k);
  // A stable sort keeps cells of the same column in file order, which the removal of duplicates
  // below depends on.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return cells[a].col < cells[b].col; });
  std::size_t kept = 0;
  for (std::size_t k = 0; k < count; ++k) {
    // Steps back so that the later cell overwrites the earlier one. For columns 1, 3, 3 the third
    // cell takes the second place and kept ends at 2. kept cannot pass k, so entries not yet read
    // are not overwritten.
    if (kept > 0 && cells[order[kept - 1]].col == cells[order[k]].col) --kept;
    order[kept++] = order[k];
  }
  order.resize(kept);

  const std::uint32_t row = rowOfCells_;
  // rowCount() is the last row laid down. A higher number can be added directly; an equal or lower
  // one has had its turn and goes to the late cells.
  if (row > static_cast<std::uint32_t>(grid_.rowCount())) {
    // Fills the gap: with 2 rows laid down and row 5 to come, rows 3 and 4 are added empty.
    grid_.addEmptyRows(row - 1 - static_cast<std::uint32_t>(grid_.rowCount()));
    // With a width of 10 and a last column of 11 the grid grows to 15; finishGrid() sets the final
    // width.
    const std::uint32_t width = static_cast<std::uint32_t>(grid_.columnCount());
    const std::uint32_t last = cells[order.back()].col;
    // Wider by half at least, so that a sheet whose rows keep widening is laid out again only
    // a few times.
    if (last > width)
      grid_.setColumnCount(static_cast<int>(std::max(last, std::min(kMaxCols, width + width / 2))));
    std::uint32_t col = 1;
    for (const std::uint32_t k : order) {
      // Columns the file leaves out get empty cells, so each text lands in its own column. Those
      // after the last given cell are left to endRow().
      for (; col < cells[k].col; ++col) grid_.add({});
      grid_.add(textOf(k));
      ++col;
    }
    grid_.endRow();
  } else {
    for (const std::uint32_t k : order) {
      const std::string_view text = textOf(k);
      const std::uint64_t begin = lateText_.size();
      // Copied, because rowText_ is cleared below and used for the next row.
      lateText_.append(text.data(), text.size());
      lateCells_.push(LateCell{row, cells[k].col, begin, lateText_.size()});
    }
  }
  // Cleared last: cells and textOf() point into these buffers.
  rowText_.clear();
  rowCells_.clear();
}

Grid XlsxReader::finishGrid() {
  // No further cell follows to trigger the flush, so the last row is still staged.
  flushRow();
  if (maxRow_ == 0) {  // an empty sheet's last cell is A1
    Grid::Builder empty(1);
    empty.setSourceKind(Grid::SourceKind::SheetRow, 1);
    empty.endRow();
    return empty.finish();
  }
  if (lateCells_.empty()) {
    // Takes back the spare columns that flushRow() added while widening.
    grid_.setColumnCount(static_cast<int>(maxCol_));
    return grid_.finish();
  }
  // Rows out of order: the cells given late stand over what the rows in order laid down.
  LateCell* late = lateCells_.as<LateCell>();
  const std::size_t lateCount = lateCells_.size() / sizeof(LateCell);
  // Sorts in the order in which the loops below visit the cells, and stably, so that among
  // duplicates the last one given stays last.
  std::stable_sort(late, late + lateCount, [](const LateCell& a, const LateCell& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });
  Grid::Builder merged(static_cast<int>(maxCol_), &context_.budget);
  merged.setSourceKind(Grid::SourceKind::SheetRow, 1);
  std::size_t k = 0;
  // Builds a second grid row by row. Both sides run in the same order, so k moves forward and a
  // single pass over the late cells is enough.
  for (std::uint32_t r = 1; r <= maxRow_; ++r) {
    for (std::uint32_t c = 1; c <= maxCol_; ++c) {
      if (k < lateCount && late[k].row == r && late[k].col == c) {
        while (k + 1 < lateCount && late[k + 1].row == r && late[k + 1].col == c) ++k;
        merged.add(std::string_view(lateText_.data() + late[k].begin, late[k].end - late[k].begin));
        ++k;
      } else {
        // cell() takes the column first, and both numbers count from 0 here.
        merged.add(grid_.cell(static_cast<int>(c - 1), static_cast<int>(r - 1)));
      }
    }
    merged.endRow();
  }
  return merged.finish();
}

Grid XlsxReader::read() {
  // Even the signature at the start of a zip takes four bytes.
  if (input_.source.size() < 4) fail("o arquivo está vazio ou truncado");
  open();

  // The usual location, used when the package names no office document.
  std::string workbookPart = "xl/workbook.xml";
  for (const auto& [id, rel] : relationships("")) {
    if (endsWith(rel.type, "/officeDocument")) {
      workbookPart = rel.part;
      break;
    }
  }
  // Kept until the end of the function: root and the views taken from attributes point into it.
  const auto workbook = readSmallPart(workbookPart);
  if (!workbook) fail("não contém a pasta de trabalho ('" + workbookPart + "')");
  const pugi::xml_node root = child(workbook->document, "workbook");
  if (!root) fail("a parte '" + workbookPart + "' não descreve uma pasta de trabalho");
  const std::string_view date1904 = attribute(child(root, "workbookPr"), "date1904");
  date1904_ = date1904 == "1" || equalIgnoringAsciiCase(date1904, "true");

  const auto rels = relationships(workbookPart);
  std::string sheetPart;
  for (pugi::xml_node s = child(child(root, "sheets"), "sheet"); s; s = nextSibling(s, "sheet")) {
    const auto rel = rels.find(std::string(attribute(s, "id")));
    if (rel == rels.end()) {
      // An entry without any id is passed over. One whose id is unknown is an error, and so is one
      // with an external target, since relationships() leaves those out.
      if (!hasAttribute(s, "id")) continue;
      fail("a planilha '" + std::string(attribute(s, "name")) + "' não tem sua parte indicada");
    }
    // Chart and dialog sheets are not worksheets.
    if (endsWith(rel->second.type, "/worksheet")) {
      sheetPart = rel->second.part;
      break;
    }
  }
  if (sheetPart.empty()) fail("a pasta de trabalho não tem planilhas");

  // Must finish before readSheet(), which looks up styles and shared strings as each cell ends.
  // The order between the two does not matter.
  for (const auto& [id, rel] : rels) {
    if (endsWith(rel.type, "/styles")) readStyles(rel.part);
    if (endsWith(rel.type, "/sharedStrings")) readSharedStrings(rel.part);
  }
  readSheet(sheetPart);
  Grid grid = finishGrid();
  // Reported after the sheet, when the notes from shared strings and cells are complete.
  cuts_.report(context_, fileName_);
  return grid;
}

// Walks a format code outside quoted text, escapes and fill/spacing characters, handing each
// bracketed section and each plain character to the callbacks.
template <typename OnBracket, typename OnChar>
void walkFormat(std::string_view code, OnBracket onBracket, OnChar onChar) {
  // A character that opens a quote, an escape or a bracket moves i past what it covers, so the
  // callbacks do not see it again as plain characters. A quote or bracket left open ends the walk.
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      const auto close = code.find('"', i + 1);
      if (close == code.npos) return;
      // Quoted text goes over in one piece, marked as literal, and may be empty.
      onChar(code.substr(i + 1, close - i - 1), true);
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      if (i + 1 < code.size()) onChar(code.substr(i + 1, 1), true);
      ++i;
    } else if (c == '[') {
      const auto close = code.find(']', i + 1);
      if (close == code.npos) return;
      // Brackets go to their own callback, so the "d" in "[Red]" is not mistaken for a day.
      onBracket(code.substr(i + 1, close - i - 1));
      i = close;
    } else {
      onChar(code.substr(i, 1), false);
    }
  }
}

}  // namespace

bool isDateFormatCode(std::string_view code) {
  bool date = false;
  walkFormat(
      code,
      [&](std::string_view inside) {
        // Elapsed time: [h], [mm], [ss].
        if (inside.empty()) return;
        // Setting bit 0x20 lowers an ASCII letter, so both cases compare alike.
        const char first = static_cast<char>(inside[0] | 0x20);
        if (first != 'h' && first != 'm' && first != 's') return;
        // The same letter must fill the whole bracket: "[hh]" counts, while "[Magenta]" begins
        // with "m" and fails at the "a".
        for (char ch : inside)
          if ((ch | 0x20) != first) return;
        date = true;
      },
      [&](std::string_view text, bool literal) {
        // Must come before text[0] is read, since literal text can be empty. It also keeps the
        // letters of quoted words from counting as date parts.
        if (literal) return;
        // One date letter is enough: "dd/mm/yyyy" is decided by its first "d", while "0.00" and
        // "General" have none.
        const char ch = static_cast<char>(text[0] | 0x20);
        if (ch == 'd' || ch == 'm' || ch == 'y' || ch == 'h' || ch == 's') date = true;
      });
  return date;
}

bool isCurrencyFormatCode(std::string_view code) {
  // Euro, pound and yen signs cannot be anything but a symbol wherever they stand.
  bool currency = code.find("\u20AC") != code.npos || code.find("\u00A3") != code.npos ||
                  code.find("\u00A5") != code.npos;
  walkFormat(
      code,
      [&](std::string_view inside) {
        // [$R$-416] names a symbol; [$-416] only a locale.
        if (inside.size() > 1 && inside[0] == '$' && inside[1] != '-') currency = true;
      },
      [&](std::string_view text, bool) {
        // Literal text counts here, unlike in the date test, because a symbol is often quoted or
        // escaped, as in "\$".
        if (text.find('$') != text.npos) currency = true;
      });
  return currency;
}

Grid readXlsx(ByteSource& source, const RegionalSettings& regional, ReadContext& context) {
  Grid grid = XlsxReader(source, regional, context).read();
  // Asked once the reading is over, so that it covers the whole of it; an exception from it
  // discards the grid.
  source.checkUnchanged();
  return grid;
}

}  // namespace exporta
