#pragma once

#include <cstddef>
#include <string_view>

namespace exporta {

// The code page that a dBase language-driver byte (header byte 29) names, as an iconv name;
// nullptr for 0 and for drivers we do not know (read as CP850, the usual Brazilian DOS page).
// Header-only so that the sample-data DBF writer shares the table.
inline const char* dbfCodePageName(unsigned char languageDriver) {
  switch (languageDriver) {
    case 0x01:
    case 0x09:
    case 0x0B:
    case 0x0D:
    case 0x0F:
    case 0x11:
    case 0x15:
    case 0x18:
    case 0x19:
    case 0x1B:
      return "CP437";
    case 0x02:
    case 0x0A:
    case 0x0E:
    case 0x10:
    case 0x12:
    case 0x14:
    case 0x16:
    case 0x1A:
    case 0x1D:
    case 0x25:
    case 0x37:
      return "CP850";
    case 0x03:
    case 0x57:
    case 0x58:
    case 0x59:
      return "CP1252";
    case 0x04:
      return "MACINTOSH";
    case 0x08:
    case 0x17:
    case 0x66:
      return "CP865";
    case 0x13:
    case 0x7B:
      return "CP932";
    case 0x1C:
    case 0x6C:
      return "CP863";
    case 0x1F:
    case 0x22:
    case 0x23:
    case 0x40:
    case 0x64:
    case 0x87:
      return "CP852";
    case 0x24:
      return "CP860";
    case 0x26:
    case 0x65:
      return "CP866";
    case 0x4D:
    case 0x7A:
      return "CP936";
    case 0x4E:
    case 0x79:
      return "CP949";
    case 0x4F:
    case 0x78:
      return "CP950";
    case 0x50:
    case 0x7C:
      return "CP874";
    case 0x67:
      return "CP861";
    case 0x6A:
    case 0x86:
      return "CP737";
    case 0x6B:
    case 0x88:
      return "CP857";
    case 0x7D:
      return "CP1255";
    case 0x7E:
      return "CP1256";
    case 0x96:
      return "MAC-CYRILLIC";
    case 0x97:
      return "MAC-CENTRALEUROPE";
    case 0xC8:
      return "CP1250";
    case 0xC9:
      return "CP1251";
    case 0xCA:
      return "CP1254";
    case 0xCB:
      return "CP1253";
    case 0xCC:
      return "CP1257";
    default:
      return nullptr;
  }
}

namespace codepage_detail {

inline bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

inline bool startsIgnoringCase(std::string_view text, std::string_view lower) {
  return text.size() >= lower.size() && equalsIgnoringCase(text.substr(0, lower.size()), lower);
}

}  // namespace codepage_detail

// The code page a user names for files whose language-driver byte is wrong or empty: "850",
// "cp850", "ibm850", "windows-1252", "utf-8" (any case), among the pages of the shops' DOS and
// Windows programs. nullptr for anything else.
inline const char* codePageFromName(std::string_view name) {
  static constexpr const char* kPages[][2] = {
      {"437", "CP437"},   {"850", "CP850"},   {"852", "CP852"},
      {"860", "CP860"},   {"865", "CP865"},   {"866", "CP866"},
      {"1250", "CP1250"}, {"1251", "CP1251"}, {"1252", "CP1252"},
  };
  if (codepage_detail::equalsIgnoringCase(name, "utf-8") ||
      codepage_detail::equalsIgnoringCase(name, "utf8"))
    return "UTF-8";
  std::string_view number = name;
  for (std::string_view prefix : {"windows-", "cp", "ibm"}) {
    if (number.size() <= prefix.size()) continue;
    if (codepage_detail::startsIgnoringCase(number, prefix)) {
      number.remove_prefix(prefix.size());
      // Windows names only the Windows pages.
      if (prefix == "windows-" && number.size() != 4) return nullptr;
      break;
    }
  }
  for (const auto& page : kPages)
    if (number == page[0]) return page[1];
  return nullptr;
}

// The code page a .cpg file beside a table names (shapefile tables and the programs that write
// them): "UTF-8", "1252", "CP850", "ANSI 1252", "OEM 850", "88591", "ISO-8859-1", any case,
// blanks and a byte-order mark around it. Every name codePageFromName takes, and the pages a
// language-driver byte may name. nullptr when it is none of these.
inline const char* codePageFromCpgText(std::string_view text) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty() || text.size() > 32) return nullptr;
  if (const char* page = codePageFromName(text)) return page;
  for (std::string_view prefix : {"ansi ", "oem ", "windows ", "cp "}) {
    if (codepage_detail::startsIgnoringCase(text, prefix)) {
      text.remove_prefix(prefix.size());
      break;
    }
  }
  if (codepage_detail::startsIgnoringCase(text, "cp") ||
      codepage_detail::startsIgnoringCase(text, "windows-"))
    text.remove_prefix(text[0] == 'c' || text[0] == 'C' ? 2 : 8);
  static constexpr const char* kPages[][2] = {
      {"437", "CP437"},
      {"737", "CP737"},
      {"850", "CP850"},
      {"852", "CP852"},
      {"857", "CP857"},
      {"860", "CP860"},
      {"861", "CP861"},
      {"863", "CP863"},
      {"865", "CP865"},
      {"866", "CP866"},
      {"874", "CP874"},
      {"932", "CP932"},
      {"936", "CP936"},
      {"949", "CP949"},
      {"950", "CP950"},
      {"1250", "CP1250"},
      {"1251", "CP1251"},
      {"1252", "CP1252"},
      {"1253", "CP1253"},
      {"1254", "CP1254"},
      {"1255", "CP1255"},
      {"1256", "CP1256"},
      {"1257", "CP1257"},
      {"1258", "CP1258"},
      {"65001", "UTF-8"},
      {"utf-8", "UTF-8"},
      {"utf8", "UTF-8"},
      {"88591", "ISO-8859-1"},
      {"iso-8859-1", "ISO-8859-1"},
      {"iso8859-1", "ISO-8859-1"},
      {"iso88591", "ISO-8859-1"},
      {"latin1", "ISO-8859-1"},
      {"885915", "ISO-8859-15"},
      {"iso-8859-15", "ISO-8859-15"},
  };
  for (const auto& page : kPages)
    if (codepage_detail::equalsIgnoringCase(text, page[0])) return page[1];
  return nullptr;
}

// The code page a dBase 7 header's language-driver name (bytes 32-63) names, as an iconv name:
// Borland's "DBWINUS0", "DBWINWE0" (Windows ANSI), "DB850PT0", "DB437US0", "DB860PT0" (DOS pages
// by number), "BLLT1DE0" (Latin-1). nullptr for an empty or unknown name.
inline const char* dbfCodePageFromDriverName(std::string_view name) {
  const auto end = name.find('\0');
  if (end != name.npos) name = name.substr(0, end);
  if (codepage_detail::startsIgnoringCase(name, "dbwin")) return "CP1252";
  if (codepage_detail::startsIgnoringCase(name, "bllt1")) return "ISO-8859-1";
  if (!codepage_detail::startsIgnoringCase(name, "db") || name.size() < 5) return nullptr;
  static constexpr const char* kPages[][2] = {
      {"437", "CP437"}, {"737", "CP737"}, {"850", "CP850"}, {"852", "CP852"}, {"857", "CP857"},
      {"860", "CP860"}, {"861", "CP861"}, {"863", "CP863"}, {"865", "CP865"}, {"866", "CP866"},
      {"874", "CP874"}, {"932", "CP932"}, {"936", "CP936"}, {"949", "CP949"}, {"950", "CP950"},
  };
  for (const auto& page : kPages)
    if (name.substr(2, 3) == page[0]) return page[1];
  return nullptr;
}

// Multi-byte pages: their texts cannot be decoded byte by byte.
inline bool dbfCodePageIsMultiByte(std::string_view name) {
  return name == "CP932" || name == "CP936" || name == "CP949" || name == "CP950";
}

}  // namespace exporta
