#include "source/xlsx_reader.h"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <vector>

#include "source/cell_text.h"
#include "source/loader.h"

namespace exporta {

namespace {

constexpr std::uint32_t kMaxRows = 1048576;
constexpr std::uint32_t kMaxCols = 16384;

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Element and attribute names may carry any namespace prefix.
std::string_view localName(const char* name) {
  const std::string_view full(name);
  const auto colon = full.rfind(':');
  return colon == full.npos ? full : full.substr(colon + 1);
}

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

std::string_view attribute(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
    if (localName(a.name()) == name) return a.value();
  return {};
}

bool hasAttribute(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
    if (localName(a.name()) == name) return true;
  return false;
}

// Text content of an element (its character data children).
void appendText(std::string& out, pugi::xml_node node) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
}

std::string_view textOf(pugi::xml_node node) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) return c.value();
  return {};
}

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

// Copies text, replacing byte sequences that are not UTF-8 so that every later step can count
// code points safely.
void appendValidUtf8(std::string& out, std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  while (i < n) {
    std::size_t run = i;
    while (run < n && s[run] < 0x80) ++run;
    out.append(text.data() + i, run - i);
    i = run;
    if (i >= n) break;
    const unsigned char b = s[i];
    int length = 0;
    std::uint32_t cp = 0, min = 0;
    if (b >= 0xC2 && b <= 0xDF)
      length = 2, cp = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF)
      length = 3, cp = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4)
      length = 4, cp = b & 0x07, min = 0x10000;
    bool ok = length > 0 && i + length <= n;
    for (int k = 1; ok && k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      cp = cp << 6 | (s[i + k] & 0x3F);
    }
    ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (ok) {
      out.append(text.data() + i, static_cast<std::size_t>(length));
      i += static_cast<std::size_t>(length);
    } else {
      appendCodePoint(out, kReplacement);
      ++i;
    }
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Excel writes characters that XML cannot hold as _xHHHH_ (and a literal "_x" as _x005F_x).
std::optional<std::uint32_t> escapeAt(std::string_view text, std::size_t i) {
  if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_')
    return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t k = 2; k < 6; ++k) {
    const int h = hexValue(text[i + k]);
    if (h < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(h);
  }
  return value;
}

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
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      const auto low = escapeAt(text, i);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        i += 7;
      } else {
        cp = kReplacement;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    appendCodePoint(decoded, cp);
  }
  appendValidUtf8(out, decoded);
}

// A rich or plain string item (<si>, <is>): its own <t> and the <t> of its runs, not the
// phonetic guides.
void appendStringItem(std::string& out, pugi::xml_node item) {
  std::string raw;
  for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view name = localName(c.name());
    if (name == "t") {
      appendText(raw, c);
    } else if (name == "r") {
      for (pugi::xml_node t = child(c, "t"); t; t = nextSibling(t, "t")) appendText(raw, t);
    }
  }
  appendExcelText(out, raw);
}

std::string folderOf(std::string_view part) {
  const auto slash = part.rfind('/');
  return slash == part.npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// A relationship target as a part name: absolute ("/xl/...") or relative to the source folder.
std::string resolvePart(const std::string& folder, std::string_view target) {
  std::string joined = !target.empty() && target.front() == '/' ? std::string(target.substr(1))
                                                                : folder + std::string(target);
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= joined.size()) {
    auto end = joined.find('/', start);
    if (end == joined.npos) end = joined.size();
    const std::string segment = joined.substr(start, end - start);
    if (segment == "..") {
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

enum class ValueStyle : unsigned char { Number, Date, Currency };

ValueStyle builtInStyle(unsigned id) {
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
      (id >= 50 && id <= 58))
    return ValueStyle::Date;
  if ((id >= 5 && id <= 8) || id == 42 || id == 44) return ValueStyle::Currency;
  return ValueStyle::Number;
}

struct Relationship {
  std::string type;
  std::string part;
};

// The used range is collected as (row, column, text) first: cells may come in any order and
// the rectangle is only known at the end.
struct CellEntry {
  std::uint32_t row;
  std::uint32_t col;
  std::size_t begin;
  std::size_t end;
};

class XlsxReader {
 public:
  XlsxReader(std::string_view bytes, const std::string& fileName, const RegionalSettings& regional,
             const XlsxLimits& limits)
      : bytes_(bytes), fileName_(fileName), regional_(regional), limits_(limits) {}
  ~XlsxReader() {
    if (zip_) zip_discard(zip_);
  }

  Grid read();

 private:
  [[noreturn]] void fail(const std::string& reason) const {
    throw LoadError("O arquivo '" + fileName_ + "' não é uma planilha .xlsx válida: " + reason +
                    ".");
  }

  void open();
  std::optional<std::string> readPart(const std::string& name);
  bool parse(pugi::xml_document& doc, std::string& buffer, const std::string& name);
  std::map<std::string, Relationship> relationships(const std::string& part);
  void readStyles(const std::string& part);
  void readSharedStrings(const std::string& part);
  void readSheet(const std::string& part);
  void readCell(pugi::xml_node c, std::uint32_t row, std::uint32_t col);
  void appendNumberCell(std::string_view text, std::size_t style, std::uint32_t row,
                        std::uint32_t col);
  bool appendSerialDate(double serial);

  std::string_view bytes_;
  const std::string& fileName_;
  const RegionalSettings& regional_;
  const XlsxLimits& limits_;
  zip_t* zip_ = nullptr;

  bool date1904_ = false;
  std::vector<ValueStyle> styles_;  // by cell format (xf) index
  std::string sharedText_;          // all shared strings, back to back
  std::vector<std::size_t> sharedEnd_;
  std::string cellText_;  // texts of the collected cells
  std::vector<CellEntry> cells_;
};

void XlsxReader::open() {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    fail("não foi possível ler o conteúdo compactado");
  }
  zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!zip_) {
    zip_source_free(source);
    zip_error_fini(&error);
    fail("não é um arquivo compactado (zip) legível");
  }
  zip_error_fini(&error);
}

std::optional<std::string> XlsxReader::readPart(const std::string& name) {
  zip_int64_t index = zip_name_locate(zip_, name.c_str(), 0);
  if (index < 0) index = zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
  if (index < 0) return std::nullopt;
  zip_stat_t stat;
  zip_stat_init(&stat);
  std::string content;
  if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &stat) == 0 &&
      (stat.valid & ZIP_STAT_SIZE))
    content.reserve(std::min<std::uint64_t>({stat.size, limits_.maxPartBytes, 1u << 26}));
  zip_file_t* file = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
  if (!file) fail("não foi possível abrir a parte '" + name + "'");
  char buffer[1 << 16];
  for (;;) {
    const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
    if (n < 0) {
      zip_fclose(file);
      fail("a parte '" + name + "' está corrompida");
    }
    if (n == 0) break;
    if (content.size() + static_cast<std::uint64_t>(n) > limits_.maxPartBytes) {
      zip_fclose(file);
      fail("a parte '" + name + "' é grande demais");
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  zip_fclose(file);
  return content;
}

bool XlsxReader::parse(pugi::xml_document& doc, std::string& buffer, const std::string& name) {
  const pugi::xml_parse_result result = doc.load_buffer_inplace(
      buffer.data(), buffer.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
  if (!result) fail("o XML da parte '" + name + "' está corrompido (" + result.description() + ")");
  return true;
}

std::map<std::string, Relationship> XlsxReader::relationships(const std::string& part) {
  std::map<std::string, Relationship> rels;
  const std::string relsName =
      folderOf(part) + "_rels/" + part.substr(folderOf(part).size()) + ".rels";
  auto content = readPart(relsName);
  if (!content) return rels;
  pugi::xml_document doc;
  parse(doc, *content, relsName);
  const std::string folder = folderOf(part);
  for (pugi::xml_node r = child(child(doc, "Relationships"), "Relationship"); r;
       r = nextSibling(r, "Relationship")) {
    if (equalsNoCase(attribute(r, "TargetMode"), "External")) continue;
    rels.emplace(std::string(attribute(r, "Id")),
                 Relationship{std::string(attribute(r, "Type")),
                              resolvePart(folder, attribute(r, "Target"))});
  }
  return rels;
}

void XlsxReader::readStyles(const std::string& part) {
  auto content = readPart(part);
  if (!content) return;
  pugi::xml_document doc;
  parse(doc, *content, part);
  const pugi::xml_node sheet = child(doc, "styleSheet");
  std::map<unsigned, ValueStyle> custom;
  for (pugi::xml_node f = child(child(sheet, "numFmts"), "numFmt"); f;
       f = nextSibling(f, "numFmt")) {
    unsigned id = 0;
    const std::string_view idText = attribute(f, "numFmtId");
    std::from_chars(idText.data(), idText.data() + idText.size(), id);
    const std::string_view code = attribute(f, "formatCode");
    custom[id] = isDateFormatCode(code)       ? ValueStyle::Date
                 : isCurrencyFormatCode(code) ? ValueStyle::Currency
                                              : ValueStyle::Number;
  }
  for (pugi::xml_node xf = child(child(sheet, "cellXfs"), "xf"); xf; xf = nextSibling(xf, "xf")) {
    unsigned id = 0;
    const std::string_view idText = attribute(xf, "numFmtId");
    std::from_chars(idText.data(), idText.data() + idText.size(), id);
    const auto found = custom.find(id);
    styles_.push_back(found != custom.end() ? found->second : builtInStyle(id));
  }
}

void XlsxReader::readSharedStrings(const std::string& part) {
  auto content = readPart(part);
  if (!content) return;
  pugi::xml_document doc;
  parse(doc, *content, part);
  for (pugi::xml_node si = child(child(doc, "sst"), "si"); si; si = nextSibling(si, "si")) {
    appendStringItem(sharedText_, si);
    sharedEnd_.push_back(sharedText_.size());
  }
}

// "AB12" to column 28, row 12 (both from 1); false when it is not a cell reference in range.
bool parseReference(std::string_view ref, std::uint32_t& col, std::uint32_t& row) {
  std::size_t i = 0;
  col = 0;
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
    if (ref[i] < '0' || ref[i] > '9' || i - digits >= 8) return false;
    row = row * 10 + static_cast<std::uint32_t>(ref[i] - '0');
  }
  return i > digits && row >= 1 && row <= kMaxRows;
}

std::string referenceText(std::uint32_t col, std::uint32_t row) {
  std::string letters;
  for (std::uint32_t c = col; c > 0; c = (c - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row);
}

void XlsxReader::readSheet(const std::string& part) {
  auto content = readPart(part);
  if (!content) fail("falta a parte '" + part + "' da primeira planilha");
  pugi::xml_document doc;
  parse(doc, *content, part);
  const pugi::xml_node data = child(child(doc, "worksheet"), "sheetData");
  std::uint32_t row = 0;
  for (pugi::xml_node r = child(data, "row"); r; r = nextSibling(r, "row")) {
    const std::string_view rowText = attribute(r, "r");
    if (!rowText.empty()) {
      std::uint32_t value = 0;
      const auto [ptr, ec] =
          std::from_chars(rowText.data(), rowText.data() + rowText.size(), value);
      if (ec != std::errc() || ptr != rowText.data() + rowText.size() || value < 1 ||
          value > kMaxRows)
        fail("a linha '" + std::string(rowText) + "' está fora dos limites de uma planilha");
      row = value;
    } else {
      if (++row > kMaxRows) fail("há linhas demais na planilha");
    }
    std::uint32_t col = 0;
    for (pugi::xml_node c = child(r, "c"); c; c = nextSibling(c, "c")) {
      const std::string_view ref = attribute(c, "r");
      std::uint32_t cellRow = row;
      if (!ref.empty()) {
        if (!parseReference(ref, col, cellRow))
          fail("a referência de célula '" + std::string(ref) + "' é inválida");
      } else if (++col > kMaxCols) {
        fail("há colunas demais na linha " + std::to_string(row));
      }
      readCell(c, cellRow, col);
    }
  }
}

void XlsxReader::readCell(pugi::xml_node c, std::uint32_t row, std::uint32_t col) {
  const std::string_view type = attribute(c, "t");
  const pugi::xml_node v = child(c, "v");
  const std::size_t begin = cellText_.size();
  const auto ref = [&] { return referenceText(col, row); };

  if (type == "inlineStr") {
    const pugi::xml_node is = child(c, "is");
    if (is)
      appendStringItem(cellText_, is);
    else if (v)
      appendExcelText(cellText_, textOf(v));
    else
      return;
  } else if (!v) {
    return;  // no value: a formatted but empty cell
  } else if (type == "s") {
    const std::string_view text = trimmed(textOf(v));
    std::size_t index = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
    if (ec != std::errc() || ptr != text.data() + text.size() || index >= sharedEnd_.size())
      fail("a célula " + ref() + " aponta para o texto compartilhado '" + std::string(text) +
           "', que não existe");
    const std::size_t from = index == 0 ? 0 : sharedEnd_[index - 1];
    cellText_.append(sharedText_, from, sharedEnd_[index] - from);
  } else if (type == "str") {
    appendExcelText(cellText_, textOf(v));
  } else if (type == "b") {
    const std::string_view text = trimmed(textOf(v));
    if (text == "1" || text == "true")
      cellText_ += logicalText(true);
    else if (text == "0" || text == "false")
      cellText_ += logicalText(false);
    else
      fail("a célula " + ref() + " tem o valor lógico inválido '" + std::string(text) + "'");
  } else if (type == "e") {
    appendValidUtf8(cellText_, trimmed(textOf(v)));
  } else if (type == "d") {
    // ISO 8601 date and time: yyyy-mm-ddThh:mm:ss, either part may be missing.
    const std::string_view text = trimmed(textOf(v));
    int parts[6] = {0, 0, 0, 0, 0, 0};
    std::size_t pos = 0;
    bool ok = true;
    const auto number = [&](int& out, std::size_t width) {
      if (pos + width > text.size()) return false;
      const auto [ptr, ec] = std::from_chars(text.data() + pos, text.data() + pos + width, out);
      if (ec != std::errc() || ptr != text.data() + pos + width) return false;
      pos += width;
      return true;
    };
    const auto expect = [&](char sep) { return pos < text.size() && text[pos++] == sep; };
    const bool hasDate = text.size() >= 10 && text[4] == '-';
    if (hasDate)
      ok = number(parts[0], 4) && expect('-') && number(parts[1], 2) && expect('-') &&
           number(parts[2], 2) && isValidDate(parts[0], parts[1], parts[2]);
    else
      parts[0] = 1899, parts[1] = 12, parts[2] = 30;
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
  } else if (type.empty() || type == "n") {
    std::size_t style = 0;
    const std::string_view styleText = attribute(c, "s");
    std::from_chars(styleText.data(), styleText.data() + styleText.size(), style);
    appendNumberCell(trimmed(textOf(v)), style, row, col);
  } else {
    fail("a célula " + ref() + " tem o tipo desconhecido '" + std::string(type) + "'");
  }
  cells_.push_back(CellEntry{row, col, begin, cellText_.size()});
}

void XlsxReader::appendNumberCell(std::string_view text, std::size_t style, std::uint32_t row,
                                  std::uint32_t col) {
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() ||
      !std::isfinite(value))
    fail("a célula " + referenceText(col, row) + " tem o número inválido '" + std::string(text) +
         "'");
  const ValueStyle kind = style < styles_.size() ? styles_[style] : ValueStyle::Number;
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
  if (!(serial >= 0) || serial >= kLastSerial) return false;
  const auto milliseconds = static_cast<std::int64_t>(std::llround(serial * 86400000.0));
  std::int64_t day = milliseconds / 86400000;
  const std::int64_t timeOfDay = milliseconds % 86400000;
  CellDateTime value;
  if (date1904_) {
    day += 1462;  // 01/01/1904
    if (day >= static_cast<std::int64_t>(kLastSerial)) return false;
    value = dateFromSerialDay(day);
  } else if (day == 60) {
    value = CellDateTime{1900, 2, 29};  // the leap day Excel keeps for Lotus' sake
  } else {
    value = dateFromSerialDay(day >= 1 && day < 60 ? day + 1 : day);
    if (value.year > 9999) return false;
  }
  const std::int64_t seconds = timeOfDay / 1000;  // milliseconds are not shown
  value.hour = static_cast<int>(seconds / 3600);
  value.minute = static_cast<int>(seconds / 60 % 60);
  value.second = static_cast<int>(seconds % 60);
  appendDateTimeText(cellText_, value, regional_);
  return true;
}

Grid XlsxReader::read() {
  if (bytes_.size() < 4) fail("o arquivo está vazio ou truncado");
  open();

  std::string workbookPart = "xl/workbook.xml";
  for (const auto& [id, rel] : relationships("")) {
    if (endsWith(rel.type, "/officeDocument")) {
      workbookPart = rel.part;
      break;
    }
  }
  auto workbookContent = readPart(workbookPart);
  if (!workbookContent) fail("não contém a pasta de trabalho ('" + workbookPart + "')");
  pugi::xml_document workbook;
  parse(workbook, *workbookContent, workbookPart);
  const pugi::xml_node root = child(workbook, "workbook");
  if (!root) fail("a parte '" + workbookPart + "' não descreve uma pasta de trabalho");
  const std::string_view date1904 = attribute(child(root, "workbookPr"), "date1904");
  date1904_ = date1904 == "1" || equalsNoCase(date1904, "true");

  const auto rels = relationships(workbookPart);
  std::string sheetPart;
  for (pugi::xml_node s = child(child(root, "sheets"), "sheet"); s; s = nextSibling(s, "sheet")) {
    const auto rel = rels.find(std::string(attribute(s, "id")));
    if (rel == rels.end()) {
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

  for (const auto& [id, rel] : rels) {
    if (endsWith(rel.type, "/styles")) readStyles(rel.part);
    if (endsWith(rel.type, "/sharedStrings")) readSharedStrings(rel.part);
  }
  readSheet(sheetPart);

  std::uint32_t rows = 1, cols = 1;  // an empty sheet's last cell is A1
  bool sorted = true;
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    rows = std::max(rows, cells_[i].row);
    cols = std::max(cols, cells_[i].col);
    if (i > 0 && (cells_[i].row < cells_[i - 1].row ||
                  (cells_[i].row == cells_[i - 1].row && cells_[i].col <= cells_[i - 1].col)))
      sorted = false;
  }
  const std::uint64_t cellCount = std::uint64_t{rows} * cols;
  if (cellCount > limits_.maxCells)
    fail("o intervalo usado (A1:" + referenceText(cols, rows) + ") é grande demais");
  if (!sorted)
    std::stable_sort(cells_.begin(), cells_.end(), [](const CellEntry& a, const CellEntry& b) {
      return a.row != b.row ? a.row < b.row : a.col < b.col;
    });

  Grid::Builder builder(static_cast<int>(cols));
  builder.reserve(cellCount, cellText_.size());
  std::size_t k = 0;
  const std::string_view text(cellText_);
  for (std::uint32_t r = 1; r <= rows; ++r) {
    for (std::uint32_t c = 1; c <= cols; ++c) {
      if (k < cells_.size() && cells_[k].row == r && cells_[k].col == c) {
        // A cell given twice: the later one stands, as it would overwrite the earlier.
        while (k + 1 < cells_.size() && cells_[k + 1].row == r && cells_[k + 1].col == c) ++k;
        builder.add(text.substr(cells_[k].begin, cells_[k].end - cells_[k].begin));
        ++k;
      } else {
        builder.add({});
      }
    }
    builder.endRow();
  }
  return builder.finish();
}

// Walks a format code outside quoted text, escapes and fill/spacing characters, handing each
// bracketed section and each plain character to the callbacks.
template <typename OnBracket, typename OnChar>
void walkFormat(std::string_view code, OnBracket onBracket, OnChar onChar) {
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      const auto close = code.find('"', i + 1);
      if (close == code.npos) return;
      onChar(code.substr(i + 1, close - i - 1), true);
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      if (i + 1 < code.size()) onChar(code.substr(i + 1, 1), true);
      ++i;
    } else if (c == '[') {
      const auto close = code.find(']', i + 1);
      if (close == code.npos) return;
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
        const char first = static_cast<char>(inside[0] | 0x20);
        if (first != 'h' && first != 'm' && first != 's') return;
        for (char ch : inside)
          if ((ch | 0x20) != first) return;
        date = true;
      },
      [&](std::string_view text, bool literal) {
        if (literal) return;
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
        if (text.find('$') != text.npos) currency = true;
      });
  return currency;
}

Grid readXlsx(std::string_view bytes, const std::string& fileName, const RegionalSettings& regional,
              const XlsxLimits& limits) {
  return XlsxReader(bytes, fileName, regional, limits).read();
}

}  // namespace exporta
