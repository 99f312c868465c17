// Writes starting inputs for the reader fuzz targets: fuzz_seeds DIR fills DIR/dbf and
// DIR/xlsx with small valid tables and workbooks of every kind the readers know.

#include <filesystem>
#include <iostream>
#include <string>

#include "tests/core/reader_fixtures.h"
#include "tests/fuzz/fuzz_input.h"
#include "tools/dbf/dbf_writer.h"

namespace {

using namespace exporta;
namespace fs = std::filesystem;

void dbfSeeds(const fs::path& dir) {
  int n = 0;
  const auto save = [&](int memoKind, const std::string& table, const std::string& memo,
                        bool utf8 = false) {
    fixtures::writeFile((dir / ("seed" + std::to_string(n++))).string(),
                        fuzz::joinDbfInput(memoKind, table, memo, utf8));
  };
  const auto saveWriter = [&](const tools::DbfWriter& writer, bool utf8 = false) {
    const bool fox = writer.format().options().layout == tools::DbfLayout::VisualFoxPro;
    save(writer.hasMemo() ? (fox ? 2 : 1) : 0, writer.dbfBytes(), writer.memoBytes(), utf8);
  };

  tools::DbfWriter all({{"NOME", 'C', 12},
                        {"VALOR", 'N', 10, 2},
                        {"PESO", 'F', 12, 3},
                        {"DATA", 'D'},
                        {"ATIVO", 'L'},
                        {"OBS", 'M'}});
  all.addRecord({"  Ação", "1234.50", "-1.5E+3", "20240305", "T", "memo ção"});
  all.addRecord({"", "", "", "", "", ""});
  all.addRecord({"apagado", "1", "1", "20000101", "F", "x"}, true);
  all.addRecord({"Bob", "-0.00", "0.000001", "19991231", "?", std::string(600, 'm')});
  save(1, all.dbfBytes(), all.memoBytes());
  save(0, all.dbfBytes(), "");

  tools::DbfWriter windows({{"TEXTO", 'C', 20}, {"N", 'N', 19, 5}}, 0x03);
  windows.addRecord({"ÇÃO ação é", "123456789012.12345"});
  save(0, windows.dbfBytes(), "");

  // Visual FoxPro kinds with an .FPT memo.
  const std::string first = " " + fixtures::le32(7) + fixtures::le64(123450) +
                            fixtures::le32(2451545) + fixtures::le32(47109000) +
                            fixtures::le64(0x4004000000000000ull) + fixtures::le32(8) + '\0' +
                            "ab  ";
  const std::string vfp = fixtures::rawDbf(0x30, 0x03,
                                           {{"ID", 'I', 4},
                                            {"PRECO", 'Y', 8},
                                            {"QUANDO", 'T', 8},
                                            {"MEDIDA", 'B', 8},
                                            {"NOTA", 'M', 4},
                                            {"_NullFlags", '0', 1, 0, 0x01},
                                            {"NOME", 'C', 4}},
                                           {first});
  std::string fpt(512, '\0');
  fpt[7] = 0x40;
  fpt += fixtures::be32(1) + fixtures::be32(4) + "ol\xE1!";
  save(2, vfp, fpt);

  // dBase IV memo blocks.
  std::string dbt(512, '\0');
  dbt.replace(20, 2, fixtures::le16(512));
  dbt += std::string("\xFF\xFF\x08\x00", 4) + fixtures::le32(13) + "caf\xE9!";
  save(1, fixtures::rawDbf(0x8B, 0x03, {{"OBS", 'M', 10}}, {"          1"}), dbt);

  // Clipper long character field.
  save(0, fixtures::rawDbf(0x03, 0x02, {{"T", 'C', 300, 1}}, {" " + std::string(300, 'a')}), "");

  // Odd values that load as their stored text.
  save(0,
       fixtures::rawDbf(0x03, 0x02, {{"N", 'N', 6, 2}, {"D", 'D', 8}, {"L", 'L', 1}},
                        {" ******20230231X", " - 1.502024    ?"}),
       "");
  // A memo without its terminator shared by every record, and the same table without its memo.
  const auto [table, memo] = fixtures::unterminatedMemo(60, 40000);
  save(1, table, memo);
  save(0, table, "");

  // dBase 7: language-driver name, sortable numbers, timestamps, memos in blocks of 64 bytes.
  tools::DbfOptions seven;
  seven.layout = tools::DbfLayout::DBase7;
  seven.languageDriverName = "DBWINUS0";
  seven.languageDriver = 0;
  seven.codePage = "CP1252";
  seven.memoBlockSize = 64;
  tools::DbfWriter dbase7({{"NOME_LONGO_DO_CAMPO", 'C', 8},
                           {"ID", 'I'},
                           {"SEQ", '+'},
                           {"PRECO", 'O'},
                           {"QUANDO", '@'},
                           {"OBS", 'M'},
                           {"FOTO", 'B'}},
                          seven);
  dbase7.addRecord({"Ação", "-7", "1", "-2.5", "20000816172141310", "memo", "\x01"});
  dbase7.addRecord({"", "", "2", "", "", "", ""});
  saveWriter(dbase7);

  // Visual FoxPro 9: varchar, NULL, varbinary, blob, memos in blocks of 64 bytes.
  tools::DbfOptions fox;
  fox.layout = tools::DbfLayout::VisualFoxPro;
  fox.languageDriver = 0x03;
  fox.memoBlockSize = 64;
  tools::DbfWriter vfp9({{"NOME", 'V', 10, 0, true},
                         {"BIN", 'Q', 4},
                         {"BLOB", 'W'},
                         {"NOTA", 'M'},
                         {"QUANDO", 'T'},
                         {"QTD", 'N', 4, 0, true}},
                        fox);
  vfp9.addRecord({"Zé", "ab", "blob", "olá", "20240229101500", "7"});
  vfp9.addRecord({tools::kDbfNull, "", "", "", "", tools::kDbfNull});
  saveWriter(vfp9);

  // dBase IV memo blocks of 64 bytes, as Borland's engine writes them.
  tools::DbfOptions borland;
  borland.layout = tools::DbfLayout::DBase4;
  borland.memoBlockSize = 64;
  tools::DbfWriter dbase4({{"OBS", 'M'}}, borland);
  dbase4.addRecord({"primeiro"});
  dbase4.addRecord({std::string(150, 'b')});
  saveWriter(dbase4);

  // UTF-8 texts and memo, as a .cpg names them.
  tools::DbfOptions utf8;
  utf8.codePage = "UTF-8";
  tools::DbfWriter unicode({{"NOME", 'C', 12}, {"OBS", 'M'}}, utf8);
  unicode.addRecord({"AÇÃO €", "memo ção €"});
  saveWriter(unicode, true);

  // Odd but readable layouts: a 10-byte date, a field of width 0, Xbase++'s 0x00 after the
  // field list.
  save(0,
       fixtures::rawDbf(0x03, 0x02, {{"DATA", 'D', 10}, {"NADA", 'C', 0}},
                        {" 19600101  ", " 2024    X1"}),
       "");
  std::string xbase = windows.dbfBytes();
  xbase[32 + 2 * 32] = '\0';
  save(0, xbase, "");
}

void xlsxSeeds(const fs::path& dir) {
  fixtures::XlsxParts parts;
  parts.sharedStrings =
      "<si><t>Nome</t></si><si><r><t>Ri</t></r><r><t xml:space=\"preserve\">co </t></r></si>"
      "<si><t>a_x000D_b</t></si>";
  parts.styles =
      "<numFmts><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\\ hh:mm\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"&quot;R$&quot;\\ #,##0.00\"/></numFmts>"
      "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
      "<xf numFmtId=\"165\"/></cellXfs>";
  parts.workbookExtra = "<workbookPr date1904=\"0\"/>";
  parts.sheetData =
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
      "<c r=\"C1\" t=\"inlineStr\"><is><t>em linha</t></is></c><c r=\"D1\" t=\"s\"><v>2</v></c>"
      "</row><row r=\"3\"><c r=\"A3\" s=\"1\"><v>45000</v></c><c r=\"B3\" s=\"2\"><v>60.5</v></c>"
      "<c r=\"C3\" s=\"3\"><v>12.345678</v></c><c r=\"D3\"><v>1E+20</v></c></row>"
      "<row><c t=\"b\"><v>1</v></c><c t=\"e\"><v>#N/A</v></c><c t=\"str\"><f>A1</f><v>x</v></c>"
      "<c t=\"d\"><v>2024-02-29T10:30:00</v></c></row>";
  const auto list = fixtures::xlsxPartList(parts);
  fixtures::writeFile((dir / "zip-deflated").string(), fixtures::zipParts(list));
  fixtures::writeFile((dir / "zip-stored").string(), fixtures::zipParts(list, true));
  // The same workbook as NUL-separated parts.
  std::string joined;
  const auto& names = fuzz::xlsxPartNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (const auto& [name, content] : list)
      if (name == names[i]) joined += content;
    if (i + 1 < names.size()) joined += '\0';
  }
  fixtures::writeFile((dir / "parts").string(), joined);

  // Amplifiers: a long shared string used by many cells, empty elements by the hundred
  // thousand, elements nested a million deep, a used range as big as a sheet may be.
  fixtures::writeFile((dir / "shared-everywhere").string(),
                      fixtures::xlsxBytes(fixtures::sharedStringUsedEverywhere(40000, 200)));
  fixtures::writeFile((dir / "empty-elements").string(),
                      fixtures::xlsxBytes(fixtures::emptyElements(200000)));
  fixtures::writeFile((dir / "deep-elements").string(),
                      fixtures::xlsxBytes(fixtures::deepElements(std::size_t{1} << 20)));
  // Empty cached values, as openpyxl and pandas write them; parts stored with backslashes.
  fixtures::XlsxParts empty;
  empty.sharedStrings = "<si><t>Nome</t></si>";
  empty.sheetData =
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><f>1+1</f><v></v></c>"
      "<c r=\"C1\" t=\"s\"><v/></c><c r=\"D1\" t=\"b\"><v/></c></row>";
  fixtures::writeFile((dir / "empty-values").string(), fixtures::xlsxBytes(empty));
  auto backslashed = list;
  for (auto& part : backslashed)
    for (char& c : part.first)
      if (c == '/') c = '\\';
  fixtures::writeFile((dir / "backslashes").string(), fixtures::zipParts(backslashed));

  fixtures::XlsxParts corner;
  corner.sheetData = "<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>";
  fixtures::writeFile((dir / "last-cell").string(), fixtures::xlsxBytes(corner));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_seeds DIR\n";
    return 2;
  }
  const fs::path root(argv[1]);
  fs::create_directories(root / "dbf");
  fs::create_directories(root / "xlsx");
  dbfSeeds(root / "dbf");
  xlsxSeeds(root / "xlsx");
  return 0;
}
