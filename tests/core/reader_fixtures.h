#pragma once

// Small builders of legacy files for the reader tests and the fuzz seeds: raw dBase tables for
// the field kinds our DBF writer does not write, and .xlsx packages zipped in memory.

#include <stdlib.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace exporta::fixtures {

// A folder of its own under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "exporta-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) throw std::runtime_error("cannot read " + path);
  return bytes;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string le16(std::uint16_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
inline std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
inline std::string le64(std::uint64_t v) {
  return le32(static_cast<std::uint32_t>(v)) + le32(static_cast<std::uint32_t>(v >> 32));
}
inline std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF),
          static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
}

struct RawField {
  std::string name;
  char type;
  int length;  // a character field may pass 255: Clipper keeps the high byte in decimals
  int decimals = 0;
  unsigned char flags = 0;  // Visual FoxPro field flags (0x01: system column)
};

// A dBase table byte by byte. Each record is given whole, deletion flag first.
inline std::string rawDbf(unsigned char version, unsigned char languageDriver,
                          const std::vector<RawField>& fields,
                          const std::vector<std::string>& records, bool eofMarker = true) {
  std::size_t recordLength = 1;
  for (const RawField& f : fields) recordLength += static_cast<std::size_t>(f.length);
  const std::size_t headerLength = 32 + 32 * fields.size() + 1;
  std::string out;
  out += static_cast<char>(version);
  out += "\x7C\x01\x01";
  out += le32(static_cast<std::uint32_t>(records.size()));
  out += le16(static_cast<std::uint16_t>(headerLength));
  out += le16(static_cast<std::uint16_t>(recordLength));
  out += std::string(17, '\0');
  out += static_cast<char>(languageDriver);
  out += std::string(2, '\0');
  for (const RawField& f : fields) {
    std::string name = f.name;
    name.resize(11, '\0');
    out += name;
    out += f.type;
    out += std::string(4, '\0');
    out += static_cast<char>(f.length & 0xFF);
    out += static_cast<char>(f.decimals);
    out += static_cast<char>(f.flags);
    out += std::string(13, '\0');
  }
  out += '\x0D';
  for (const std::string& r : records) {
    if (r.size() != recordLength) throw std::invalid_argument("rawDbf: record length");
    out += r;
  }
  if (eofMarker) out += '\x1A';
  return out;
}

// A zip holding the given parts, built in memory; stored parts are left uncompressed.
inline std::string zipParts(const std::vector<std::pair<std::string, std::string>>& parts,
                            bool stored = false) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) throw std::runtime_error("zip_source_buffer_create failed");
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open_from_source failed");
  for (const auto& [name, content] : parts) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    const zip_int64_t index =
        source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) throw std::runtime_error("zip_file_add failed: " + name);
    if (stored)
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
  std::string bytes;
  if (parts.empty()) {  // libzip writes nothing for an empty archive
    zip_source_free(buffer);
    return bytes;
  }
  if (zip_source_open(buffer) != 0) throw std::runtime_error("zip_source_open failed");
  char chunk[4096];
  for (zip_int64_t n; (n = zip_source_read(buffer, chunk, sizeof chunk)) > 0;)
    bytes.append(chunk, static_cast<std::size_t>(n));
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

// The parts of a workbook whose first sheet holds sheetData; shared strings and styles are
// added when given. workbookExtra goes inside <workbook> before <sheets> (e.g. workbookPr).
struct XlsxParts {
  std::string sheetData;
  std::string sharedStrings;  // the <si> items
  std::string styles;         // inside <styleSheet>
  std::string workbookExtra;
};

inline std::vector<std::pair<std::string, std::string>> xlsxPartList(const XlsxParts& p) {
  const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  std::vector<std::pair<std::string, std::string>> parts;
  parts.emplace_back("[Content_Types].xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
  parts.emplace_back("_rels/.rels",
                     "<?xml version=\"1.0\"?><Relationships "
                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\"" +
                         rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  parts.emplace_back("xl/workbook.xml", "<?xml version=\"1.0\"?><workbook xmlns=\"" + ns +
                                            "\" xmlns:r=\"" + rel + "\">" + p.workbookExtra +
                                            "<sheets><sheet name=\"Plan1\" sheetId=\"1\" "
                                            "r:id=\"rId1\"/></sheets></workbook>");
  std::string workbookRels =
      "<?xml version=\"1.0\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"" +
      rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
  if (!p.sharedStrings.empty())
    workbookRels += "<Relationship Id=\"rId2\" Type=\"" + rel +
                    "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
  if (!p.styles.empty())
    workbookRels += "<Relationship Id=\"rId3\" Type=\"" + rel + "/styles\" Target=\"styles.xml\"/>";
  workbookRels += "</Relationships>";
  parts.emplace_back("xl/_rels/workbook.xml.rels", workbookRels);
  parts.emplace_back("xl/worksheets/sheet1.xml", "<?xml version=\"1.0\"?><worksheet xmlns=\"" + ns +
                                                     "\"><sheetData>" + p.sheetData +
                                                     "</sheetData></worksheet>");
  if (!p.sharedStrings.empty())
    parts.emplace_back("xl/sharedStrings.xml", "<?xml version=\"1.0\"?><sst xmlns=\"" + ns + "\">" +
                                                   p.sharedStrings + "</sst>");
  if (!p.styles.empty())
    parts.emplace_back("xl/styles.xml", "<?xml version=\"1.0\"?><styleSheet xmlns=\"" + ns + "\">" +
                                            p.styles + "</styleSheet>");
  return parts;
}

inline std::string xlsxBytes(const XlsxParts& p) { return zipParts(xlsxPartList(p)); }

// Hostile inputs: small files that would make a careless reader take gigabytes.

// One shared string of `characters` letters used by `cells` cells of one column.
inline XlsxParts sharedStringUsedEverywhere(std::size_t characters, int cells) {
  XlsxParts p;
  p.sharedStrings = "<si><t>" + std::string(characters, 'x') + "</t></si>";
  for (int r = 1; r <= cells; ++r)
    p.sheetData += "<row r=\"" + std::to_string(r) + "\"><c t=\"s\"><v>0</v></c></row>";
  return p;
}

// `count` empty shared string items, and a sheet of `count` empty cells around one value.
inline XlsxParts emptyElements(std::size_t count) {
  XlsxParts p;
  p.sharedStrings.reserve(count * 5);
  for (std::size_t i = 0; i < count; ++i) p.sharedStrings += "<si/>";
  p.sheetData.reserve(count * 12 + 64);
  p.sheetData = "<row r=\"1\">";
  for (std::size_t i = 0; i < count; ++i) p.sheetData += "<c r=\"A1\"/>";
  p.sheetData += "<c r=\"B1\" t=\"s\"><v>0</v></c></row>";
  return p;
}

// A cell whose inline string holds `depth` elements nested one in the other beside its text
// (the shared strings' item too, when `shared`): a few kilobytes zipped for millions of levels.
inline XlsxParts deepElements(std::size_t depth, bool shared = false) {
  std::string nested;
  nested.reserve(depth * 7);
  for (std::size_t i = 0; i < depth; ++i) nested += "<x>";
  for (std::size_t i = 0; i < depth; ++i) nested += "</x>";
  XlsxParts p;
  if (shared) {
    p.sharedStrings = "<si><t>fundo</t>" + nested + "</si>";
    p.sheetData = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
  } else {
    p.sheetData =
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>fundo</t>" + nested + "</is></c></row>";
  }
  return p;
}

// A cell whose start tag carries an attribute of `bytes` letters, which the parser holds whole.
inline XlsxParts longAttribute(std::size_t bytes) {
  XlsxParts p;
  p.sheetData = "<row r=\"1\"><c r=\"A1\" x=\"" + std::string(bytes, 'a') + "\"><v>1</v></c></row>";
  return p;
}

// A dBase III table whose `records` records all point to block 1 of a memo file whose only
// memo has no terminator and runs for `memoBytes` bytes.
inline std::pair<std::string, std::string> unterminatedMemo(int records, std::size_t memoBytes) {
  std::string memo(512, '\0');
  memo.replace(0, 4, le32(2));
  memo += std::string(memoBytes, 'm');
  const std::vector<std::string> rows(static_cast<std::size_t>(records), "          1");
  return {rawDbf(0x83, 0x02, {{"OBS", 'M', 10}}, rows), memo};
}

// A compound file (OLE2, as Excel keeps a workbook saved with a password) whose directory
// names the given streams after its root, four entries to a sector of 512 bytes; the streams
// hold nothing.
inline std::string compoundFile(const std::vector<std::string>& streams) {
  const std::size_t entries = streams.size() + 1;
  const std::size_t directorySectors = (entries + 3) / 4;
  std::string header(512, '\0');
  header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  header.replace(0x18, 6, le16(0x3E) + le16(3) + le16(0xFFFE));
  header.replace(0x1E, 4, le16(9) + le16(6));  // sectors of 512 bytes, mini sectors of 64
  header.replace(0x2C, 8, le32(1) + le32(1));  // one allocation sector; the directory from 1
  header.replace(0x38, 8, le32(4096) + le32(0xFFFFFFFE));
  header.replace(0x44, 8, le32(0xFFFFFFFE) + le32(0));
  for (std::size_t k = 0; k < 109; ++k) header.replace(0x4C + 4 * k, 4, le32(k == 0 ? 0 : ~0u));
  std::string fat;
  fat += le32(0xFFFFFFFD);  // sector 0 holds the table itself
  for (std::size_t k = 1; k <= directorySectors; ++k)
    fat += le32(k < directorySectors ? static_cast<std::uint32_t>(k + 1) : 0xFFFFFFFE);
  fat.resize(512, '\xFF');
  std::string directory;
  const auto entry = [&](const std::string& name, char type) {
    std::string e(128, '\0');
    std::string wide;
    for (char c : name) wide += {c, '\0'};
    e.replace(0, wide.size(), wide);
    e.replace(0x40, 2, le16(static_cast<std::uint16_t>(wide.size() + 2)));
    e[0x42] = type;
    directory += e;
  };
  entry("Root Entry", 5);
  for (const std::string& name : streams) entry(name, 2);
  directory.resize(directorySectors * 512, '\0');
  return header + fat + directory;
}

}  // namespace exporta::fixtures
