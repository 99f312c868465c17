/*
 * Builds small workbooks in memory, writes them to a temporary folder, loads them with
 * carregar_dados_grid and compares the text left in the Grid. The first tests cover what a cell
 * turns into: values by type, dates by number format, and the extent of the used range. Later ones
 * change how the package is laid out, then break it and check the LoadError text and that the grid
 * keeps its earlier content. The last test calls the number format recognition directly, without a
 * workbook.
 */
#include "source/xlsx_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "source/loader.h"
#include "tests/core/reader_fixtures.h"

namespace exporta {
namespace {

using fixtures::XlsxParts;
using Row = std::vector<std::string>;

const RegionalSettings kBrazil = RegionalSettings::brazilian();

// Takes the grid's row index, which starts at 0: row(grid, 0) is row 1 of the sheet. Grid::cell
// wants the column first.
Row row(const Grid& grid, int r) {
  Row cells;
  for (int c = 0; c < grid.colCount(); ++c) cells.emplace_back(grid.cell(c, r));
  return cells;
}

class XlsxReaderTest : public ::testing::Test {
 protected:
  // Lets a LoadError escape, so it serves workbooks that must load; the tests of failures call
  // carregar_dados_grid themselves. Loading again under the same name overwrites the earlier file.
  Grid load(const std::string& bytes, const std::string& name = "planilha.xlsx") {
    const std::string path = dir_.file(name);
    fixtures::writeFile(path, bytes);
    Grid grid;
    carregar_dados_grid(grid, path, kBrazil);
    return grid;
  }
  Grid load(const XlsxParts& parts) { return load(fixtures::xlsxBytes(parts)); }

  fixtures::TempDir dir_;
};

TEST_F(XlsxReaderTest, ValuesOfEveryKind) {
  XlsxParts parts;
  // Cells refer to these by position, from 0. The runs of a rich text are joined (Ri and co) and
  // its phonetic reading is left out. _x000D_ stands for a carriage return, while _x005F_ is an
  // escaped underscore, so the last text ends in a literal _x0041_.
  parts.sharedStrings =
      "<si><t>Nome</t></si>"
      "<si><r><t>Ri</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">co </t></r>"
      "<rPh sb=\"0\" eb=\"1\"><t>fonética</t></rPh></si>"
      "<si><t xml:space=\"preserve\">  com brancos  </t></si>"
      "<si><t>linha_x000D_quebra &amp; _x005F_x0041_</t></si>";
  // The t attribute decides how v is read: s is an index into the shared strings, b a boolean, e
  // an error and str a formula's text; n or no attribute is a number.
  parts.sheetData =
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
      "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c>"
      "<c r=\"E1\" t=\"inlineStr\"><is><t>em linha ção</t></is></c></row>"
      "<row r=\"2\"><c r=\"A2\"><v>42</v></c><c r=\"B2\"><v>-1234.5</v></c>"
      "<c r=\"C2\"><v>0.30000000000000004</v></c><c r=\"D2\"><v>1E+20</v></c>"
      "<c r=\"E2\" t=\"n\"><v>1.5E-6</v></c></row>"
      "<row r=\"3\"><c r=\"A3\" t=\"b\"><v>1</v></c><c r=\"B3\" t=\"b\"><v>0</v></c>"
      "<c r=\"C3\" t=\"e\"><v>#N/A</v></c><c r=\"D3\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
      "<c r=\"E3\" t=\"str\"><f>A1&amp;\"x\"</f><v>Nomex</v></c></row>"
      "<row r=\"4\"><c r=\"A4\"><f>SUM(A2:B2)</f><v>-1192.5</v></c>"
      "<c r=\"B4\" t=\"b\"><f>TRUE()</f><v>1</v></c>"
      "<c r=\"C4\"><f>NOW()</f></c>"  // formula never calculated: no value
      "<c r=\"D4\" t=\"inlineStr\"><is><r><t>a</t></r><r><t>b</t></r></is></c></row>";
  const Grid grid = load(parts);
  ASSERT_EQ(grid.rowCount(), 4);
  ASSERT_EQ(grid.colCount(), 5);
  EXPECT_EQ(row(grid, 0),
            (Row{"Nome", "Rico ", "  com brancos  ", "linha\rquebra & _x0041_", "em linha ção"}));
  // Numbers come out with the decimal comma and without the binary tail: 0.30000000000000004 is
  // shown as 0,3.
  EXPECT_EQ(row(grid, 1), (Row{"42", "-1234,5", "0,3", "1E20", "1,5E-6"}));
  EXPECT_EQ(row(grid, 2), (Row{"True", "False", "#N/A", "#DIV/0!", "Nomex"}));
  // C4 has a formula without a value and E4 is not in the sheet; both are empty, as the grid is
  // rectangular.
  EXPECT_EQ(row(grid, 3), (Row{"-1192,5", "True", "", "ab", ""}));
}

TEST_F(XlsxReaderTest, DatesByCellFormat) {
  XlsxParts parts;
  // A cell's s is a position in cellXfs, and the entry there names the number format: s=7 leads to
  // 168, whose only d stands inside quoted text, so the cell is no date. Formats 14, 22 and 4 are
  // built in and need no numFmt entry.
  parts.styles =
      "<numFmts count=\"6\">"
      "<numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\\ hh:mm\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm:ss\"/>"
      "<numFmt numFmtId=\"166\" formatCode=\"[$-416]d\\-mmm\\-yy;@\"/>"
      "<numFmt numFmtId=\"167\" formatCode=\"[Red]#,##0.00\"/>"
      "<numFmt numFmtId=\"168\" formatCode=\"0.0&quot; dias&quot;\"/>"
      "<numFmt numFmtId=\"169\" formatCode=\"&quot;R$&quot;\\ #,##0.00\"/>"
      "</numFmts><cellXfs count=\"10\">"
      "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"22\"/><xf numFmtId=\"164\"/>"
      "<xf numFmtId=\"165\"/><xf numFmtId=\"166\"/><xf numFmtId=\"167\"/><xf numFmtId=\"168\"/>"
      "<xf numFmtId=\"169\"/><xf numFmtId=\"4\"/></cellXfs>";
  parts.sheetData =
      "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45000</v></c><c r=\"B1\" s=\"2\"><v>45000.75</v></c>"
      "<c r=\"C1\" s=\"3\"><v>36526.5000001</v></c><c r=\"D1\" s=\"4\"><v>0.5</v></c>"
      "<c r=\"E1\" s=\"5\"><v>45000</v></c></row>"
      "<row r=\"2\"><c r=\"A2\" s=\"6\"><v>45000</v></c><c r=\"B2\" s=\"7\"><v>45000</v></c>"
      "<c r=\"C2\" s=\"8\"><v>12.345678</v></c><c r=\"D2\" s=\"9\"><v>1234.5</v></c>"
      "<c r=\"E2\" s=\"99\"><v>7</v></c></row>"  // style beyond the list: a plain number
      // The 1900 leap-year bug: serial 60 is 29/02/1900, 61 is 01/03/1900. A time that rounds
      // to midnight moves to the next day.
      "<row r=\"3\"><c s=\"1\"><v>1</v></c><c s=\"1\"><v>59</v></c><c s=\"1\"><v>60</v></c>"
      "<c s=\"1\"><v>61</v></c><c s=\"2\"><v>45000.999999999</v></c></row>"
      // Out of the calendar: shown as numbers.
      "<row r=\"4\"><c s=\"1\"><v>-1</v></c><c s=\"1\"><v>3000000</v></c></row>";
  const Grid grid = load(parts);
  ASSERT_EQ(grid.rowCount(), 4);
  // The surplus of 36526.5000001 is under a hundredth of a second and rounds away. The 0.5 has no
  // whole day and lands on 30/12/1899, although serial 1 is already 01/01/1900.
  EXPECT_EQ(row(grid, 0), (Row{"15/03/2023", "15/03/2023 18:00:00", "01/01/2000 12:00:00",
                               "30/12/1899 12:00:00", "15/03/2023"}));
  // A number format that is no date is not applied to the text: 45000 gets no thousands separator
  // or decimals. The currency format does show, by rounding 12.345678 to four places.
  EXPECT_EQ(row(grid, 1), (Row{"45000", "45000", "12,3457", "1234,5", "7"}));
  // The last value rounds up to serial 45001. Its format includes a time, but midnight is written
  // as the date alone.
  EXPECT_EQ(row(grid, 2),
            (Row{"01/01/1900", "28/02/1900", "29/02/1900", "01/03/1900", "16/03/2023"}));
  // The sheet gives this row two cells; the other three are filled in to the width of the widest
  // row.
  EXPECT_EQ(row(grid, 3), (Row{"-1", "3000000", "", "", ""}));
}

TEST_F(XlsxReaderTest, DateSystem1904) {
  XlsxParts parts;
  // Day 0 becomes 01/01/1904, 1462 days after the other system's start: 43538 + 1462 = 45000, the
  // serial of 15/03/2023 there. C1 has no date format and stays a number.
  parts.workbookExtra = "<workbookPr date1904=\"1\"/>";
  parts.styles = "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>";
  parts.sheetData =
      "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>43538</v></c>"
      "<c r=\"C1\"><v>43538</v></c></row>";
  const Grid grid = load(parts);
  EXPECT_EQ(row(grid, 0), (Row{"01/01/1904", "15/03/2023", "43538"}));
}

TEST_F(XlsxReaderTest, UsedRangeFromA1ToTheLastValue) {
  XlsxParts parts;
  parts.sheetData =
      // Rows and cells out of order, a hole, cells with only a format, implicit references.
      "<row r=\"3\"><c r=\"B3\"><v>3</v></c><c r=\"F3\" s=\"0\"/></row>"
      "<row r=\"1\"><c r=\"C1\" t=\"inlineStr\"><is><t>c1</t></is></c></row>"
      "<row><c><v>41</v></c><c t=\"inlineStr\"><is><t/></is></c></row>"  // row 2: A2, B2
      "<row r=\"9\"><c r=\"H9\" s=\"0\"/></row>";
  const Grid grid = load(parts);
  // B3 sets the last row and C1 the last column. F3 and H9 carry only a format and the inline text
  // of B2 is empty, so none of them widens the range.
  ASSERT_EQ(grid.rowCount(), 3);
  ASSERT_EQ(grid.colCount(), 3);
  EXPECT_EQ(row(grid, 0), (Row{"", "", "c1"}));
  EXPECT_EQ(row(grid, 1), (Row{"41", "", ""}));
  EXPECT_EQ(row(grid, 2), (Row{"", "3", ""}));
}

TEST_F(XlsxReaderTest, RowsThatWidenAndCellsGivenTwice) {
  struct Case {
    const char* label;
    std::string sheetData;
    std::vector<Row> rows;
  };
  // Writes one numeric cell under the given reference.
  const auto v = [](const char* ref, int value) {
    return "<c r=\"" + std::string(ref) + "\"><v>" + std::to_string(value) + "</v></c>";
  };
  // When a cell is given twice the last one stands: C1 ends as 3. A repeated row replaces only the
  // cells it names, so A1 keeps its 1. A cell's own reference wins over the row around it: B3
  // inside row 1 lands in the third row.
  const std::vector<Case> cases{
      {"widening",
       "<row r=\"1\">" + v("A1", 1) + "</row><row r=\"2\">" + v("C2", 2) + "</row><row r=\"4\">" +
           v("B4", 3) + v("G4", 4) + "</row>",
       {{"1", "", "", "", "", "", ""},
        {"", "", "2", "", "", "", ""},
        {"", "", "", "", "", "", ""},
        {"", "3", "", "", "", "", "4"}}},
      {"cells out of order in a row, one twice",
       "<row r=\"1\">" + v("C1", 1) + v("A1", 2) + v("C1", 3) + "</row>",
       {{"2", "", "3"}}},
      {"a row given again later",
       "<row r=\"1\">" + v("A1", 1) + v("B1", 2) + "</row><row r=\"2\">" + v("A2", 3) +
           "</row><row r=\"1\">" + v("B1", 9) + "</row>",
       {{"1", "9"}, {"3", ""}}},
      {"a cell whose reference names another row",
       "<row r=\"1\">" + v("A1", 1) + v("B3", 2) + "</row>",
       {{"1", ""}, {"", ""}, {"", "2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    XlsxParts parts;
    parts.sheetData = c.sheetData;
    const Grid grid = load(parts);
    // Must stop here on a mismatch, since the loop below indexes c.rows by the grid's rows.
    ASSERT_EQ(grid.rowCount(), static_cast<int>(c.rows.size()));
    for (int r = 0; r < grid.rowCount(); ++r) EXPECT_EQ(row(grid, r), c.rows[r]) << r;
  }
}

TEST_F(XlsxReaderTest, EmptySheetIsOneEmptyCell) {
  XlsxParts parts;
  const Grid grid = load(parts);
  // A sheet without values still gives a grid of one cell, not of zero rows.
  EXPECT_EQ(grid.rowCount(), 1);
  EXPECT_EQ(grid.colCount(), 1);
  EXPECT_EQ(grid.cell(0, 0), "");
}

TEST_F(XlsxReaderTest, FirstWorksheetInWorkbookOrder) {
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  // The elements carry a namespace prefix and the rows and cells have no references, so the reader
  // has to match names without the prefix and count positions itself.
  const auto sheet = [](const std::string& text) {
    return "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           "<x:sheetData><x:row><x:c t=\"inlineStr\"><x:is><x:t>" +
           text + "</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>";
  };
  // A chart sheet comes first, then the worksheet stored as sheet2 with an absolute target;
  // the workbook itself lives in a folder of another name.
  const std::vector<std::pair<std::string, std::string>> parts{
      {"_rels/.rels", "<Relationships><Relationship Id=\"a\" Type=\"" + rel +
                          "/officeDocument\" Target=\"/book/main.xml\"/></Relationships>"},
      {"book/main.xml",
       "<workbook xmlns:r=\"" + rel +
           "\"><sheets><sheet name=\"Grafico\" r:id=\"c1\"/><sheet name=\"Dados\" r:id=\"s2\"/>"
           "<sheet name=\"Outra\" r:id=\"s1\"/></sheets></workbook>"},
      {"book/_rels/main.xml.rels",
       "<Relationships><Relationship Id=\"c1\" Type=\"" + rel +
           "/chartsheet\" Target=\"charts/c.xml\"/><Relationship Id=\"s1\" Type=\"" + rel +
           "/worksheet\" Target=\"sheets/sheet1.xml\"/><Relationship Id=\"s2\" Type=\"" + rel +
           "/worksheet\" Target=\"/book/sheets/../sheets/sheet2.xml\"/></Relationships>"},
      {"book/sheets/sheet1.xml", sheet("segunda")},
      {"book/sheets/sheet2.xml", sheet("primeira")},
  };
  // Sheets are tried in the workbook's order, through their relationship ids: c1 is a chart sheet
  // and is passed over, s2 leads to book/sheets/sheet2.xml once the .. is resolved. Going by part
  // name or by relationship order would give segunda.
  const Grid grid = load(fixtures::zipParts(parts));
  EXPECT_EQ(grid.cell(0, 0), "primeira");
}

// Writers that leave a value empty: a formula never calculated (openpyxl, pandas), a shared
// string without its index. Each is an empty cell, and does not widen the used range.
TEST_F(XlsxReaderTest, EmptyCachedValuesAreEmptyCells) {
  XlsxParts parts;
  parts.sharedStrings = "<si><t>Nome</t></si>";
  parts.styles = "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>";
  parts.sheetData =
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>2</v></c>"
      "<c r=\"C1\"><v>3</v></c><c r=\"D1\"><f>B1*C1</f><v></v></c>"
      "<c r=\"E1\"><f>B1*2</f><v/></c></row>"
      "<row r=\"2\"><c r=\"A2\" t=\"s\"><v/></c><c r=\"B2\" t=\"n\"><f>1</f><v/></c>"
      "<c r=\"C2\" s=\"1\"><f>TODAY()</f><v></v></c><c r=\"D2\" t=\"b\"><f>TRUE()</f><v/></c>"
      "</row>"
      "<row r=\"3\"><c r=\"A3\" t=\"d\"><v/></c><c r=\"B3\" t=\"str\"><f>A9</f><v></v></c>"
      "<c r=\"C3\"><v> </v></c><c r=\"D3\"><f>B1+5</f><v>7</v></c></row>"
      "<row r=\"4\"><c r=\"A4\" t=\"s\"><v></v></c></row>";
  const Grid grid = load(parts);
  // Row 4 holds only an empty value and column E only empty ones, so the range ends at D3, the
  // cell with 7. C3, whose value is a single blank, counts as empty too.
  ASSERT_EQ(grid.rowCount(), 3);
  ASSERT_EQ(grid.colCount(), 4);
  EXPECT_EQ(row(grid, 0), (Row{"Nome", "2", "3", ""}));
  EXPECT_EQ(row(grid, 1), (Row{"", "", "", ""}));
  EXPECT_EQ(row(grid, 2), (Row{"", "", "", "7"}));
}

// Some writers store the parts as "xl\workbook.xml"; the relationships still name them with
// slashes.
TEST_F(XlsxReaderTest, PartsStoredWithBackslashes) {
  XlsxParts parts;
  parts.sharedStrings = "<si><t>Nome</t></si><si><t>Ana</t></si>";
  parts.styles = "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>";
  parts.sheetData =
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>45000</v></c></row>"
      "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"B2\"><v>1.5</v></c></row>";
  auto list = fixtures::xlsxPartList(parts);
  // Only the names of the zip entries change; the targets written inside the parts keep their
  // slashes.
  for (auto& [name, content] : list) std::replace(name.begin(), name.end(), '/', '\\');
  // Makes sure the renaming took place; with slashes left in the names the load would pass without
  // testing anything new.
  ASSERT_EQ(list[2].first, "xl\\workbook.xml");
  const Grid grid = load(fixtures::zipParts(list));
  ASSERT_EQ(grid.rowCount(), 2);
  EXPECT_EQ(row(grid, 0), (Row{"Nome", "15/03/2023"}));
  EXPECT_EQ(row(grid, 1), (Row{"Ana", "1,5"}));
}

// A workbook saved with a password is a compound file holding "EncryptedPackage": the load
// says what to do. Other compound files (an .xls) are not workbooks this reader knows.
TEST_F(XlsxReaderTest, APasswordProtectedWorkbookSaysSo) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string reason;
  };
  const std::string locked =
      "não pode ser lido: a planilha está protegida por senha; salve-a sem senha.";
  const std::string unknown = "não é uma tabela dBase nem uma planilha .xlsx.";
  // The name is split after \x06 because a hexadecimal escape takes in every hex digit that
  // follows it, and D and a are both hex digits.
  const std::string encrypted =
      fixtures::compoundFile({"\x06"
                              "DataSpaces",
                              "EncryptionInfo", "EncryptedPackage"});
  // The last two cases cut the locked file after 512 and 1024 bytes. Without a readable directory
  // the password cannot be told, so the general message is expected.
  const std::vector<Case> cases{
      {"senha", encrypted, locked},
      // Its directory spans two sectors, the name in the second.
      {"senha, diretório longo",
       fixtures::compoundFile({"a", "b", "c", "d", "e", "f", "EncryptedPackage"}), locked},
      {"xls", fixtures::compoundFile({"Workbook", "\x05SummaryInformation"}), unknown},
      {"só o cabeçalho", encrypted.substr(0, 512), unknown},
      {"diretório fora do arquivo", encrypted.substr(0, 1024), unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir_.file("protegida.xlsx");
    fixtures::writeFile(path, c.bytes);
    Grid grid;
    try {
      carregar_dados_grid(grid, path, kBrazil);
      ADD_FAILURE() << "no error";
    } catch (const LoadError& e) {
      // Compares the whole message, path included, so the reason must match to the last character.
      EXPECT_EQ(std::string(e.what()), "O arquivo '" + path + "' " + c.reason);
    }
  }
}

struct BrokenCase {
  // Also used as the file's name by the test below, so it has to be unique and valid in a path.
  const char* label;
  std::string bytes;
  // A fragment that must occur somewhere in the message, not the full text.
  std::string reason;
};

std::vector<BrokenCase> brokenCases() {
  XlsxParts good;
  good.sheetData = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
  auto parts = fixtures::xlsxPartList(good);
  // Each helper works on a copy of the good workbook's parts, so a case has a single fault. The
  // name must match a part exactly; otherwise the workbook stays good and the case fails with no
  // error raised.
  const auto without = [&](const std::string& name) {
    auto copy = parts;
    std::erase_if(copy, [&](const auto& p) { return p.first == name; });
    return fixtures::zipParts(copy);
  };
  const auto replaced = [&](const std::string& name, const std::string& content) {
    auto copy = parts;
    for (auto& p : copy)
      if (p.first == name) p.second = content;
    return fixtures::zipParts(copy);
  };
  // For faults in the cells: the package is whole and only the sheet's data is bad.
  const auto sheetWith = [&](const std::string& data) {
    XlsxParts p;
    p.sheetData = data;
    return fixtures::xlsxBytes(p);
  };
  std::string truncated = fixtures::xlsxBytes(good);
  // A zip keeps its directory at the end, so half a file has lost it.
  truncated.resize(truncated.size() / 2);
  // The first case opens with the zip signature, so it counts as a damaged workbook and not as a
  // file of unknown kind. Numbers inside a sheet use the dot whatever the region, which makes 1,5
  // invalid. XFE is one column past XFD, the last a sheet can have.
  return {
      {"lixo", std::string("PK\x03\x04", 4) + std::string(200, '\x7F'), "zip"},
      {"metade", truncated, "zip"},
      {"sem pasta", without("xl/workbook.xml"), "não contém a pasta de trabalho"},
      {"sem planilha", without("xl/worksheets/sheet1.xml"),
       "falta a parte 'xl/worksheets/sheet1.xml'"},
      {"xml", replaced("xl/worksheets/sheet1.xml", "<worksheet><sheetData><row>"),
       "o XML da parte 'xl/worksheets/sheet1.xml' está corrompido"},
      {"texto", sheetWith("<row r=\"1\"><c r=\"B1\" t=\"s\"><v>5</v></c></row>"),
       "a célula B1 aponta para o texto compartilhado '5', que não existe"},
      {"numero", sheetWith("<row r=\"2\"><c r=\"C2\"><v>1,5</v></c></row>"),
       "a célula C2 tem o número inválido '1,5'"},
      {"referencia", sheetWith("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>"),
       "a referência de célula 'XFE1' é inválida"},
  };
}

TEST_F(XlsxReaderTest, BrokenWorkbooksRaiseAnErrorNamingTheFileAndKeepTheGrid) {
  XlsxParts before;
  before.sheetData = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>antes</t></is></c></row>";
  fixtures::writeFile(dir_.file("antes.xlsx"), fixtures::xlsxBytes(before));
  // One grid serves all the cases: it is filled once and each failed load must leave it as it is.
  // A new grid for each case would not show a load that clears it before failing.
  Grid grid;
  carregar_dados_grid(grid, dir_.file("antes.xlsx"), kBrazil);

  for (const BrokenCase& c : brokenCases()) {
    const std::string path = dir_.file(std::string(c.label) + ".xlsx");
    fixtures::writeFile(path, c.bytes);
    try {
      carregar_dados_grid(grid, path, kBrazil);
      ADD_FAILURE() << c.label << ": no error";
    } catch (const LoadError& e) {
      const std::string message = e.what();
      // rfind from position 0 finds the text only at the very start, so it checks how the message
      // begins.
      EXPECT_EQ(message.rfind("O arquivo '" + path + "' não é uma planilha .xlsx válida: ", 0), 0u)
          << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
    EXPECT_EQ(grid.rowCount(), 1) << c.label;
    EXPECT_EQ(grid.colCount(), 1) << c.label;
    EXPECT_EQ(grid.cell(0, 0), "antes") << c.label;
  }
}

TEST_F(XlsxReaderTest, HugeUsedRangeIsRefusedNotAllocated) {
  XlsxParts parts;
  // Two values at opposite corners of the largest sheet: 1048576 rows by 16384 columns, about 17
  // thousand million cells for a file of a few bytes. The size has to be judged from the range
  // before the grid is allocated.
  parts.sheetData =
      "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
      "<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>";
  const std::string path = dir_.file("grande.xlsx");
  fixtures::writeFile(path, fixtures::xlsxBytes(parts));
  Grid grid;
  try {
    // 64 shifted left by 20 bits is 64 MB in bytes, the figure the message has to give.
    carregar_dados_grid(grid, path, kBrazil, LoadLimits{std::uint64_t{64} << 20});
    FAIL() << "no error";
  } catch (const LoadError& e) {
    EXPECT_EQ(std::string(e.what()),
              "O arquivo '" + path +
                  "' é grande demais para a grade: precisa de mais memória do que o limite de "
                  "64 MB (ajustável em EXPORTA_LIMITE_MEMORIA).");
  }
  // The row count of a Grid into which nothing was loaded: the refusal came before it was resized.
  EXPECT_EQ(grid.rowCount(), 5);
}

TEST(FormatCodes, DateAndCurrencyRecognition) {
  struct Case {
    const char* code;
    bool date;
    bool currency;
  };
  // A d or an m counts as a date only as a format letter, not in quotes, after a backslash or
  // within a colour such as [Red]; [h] and [mm] are elapsed time and do count. In [$R$-416] the
  // part before the hyphen is a currency symbol, while [$-409] names only a locale. The escaped
  // bytes are the euro sign in UTF-8.
  const Case cases[] = {
      {"General", false, false},
      {"0.00", false, false},
      {"0.00E+00", false, false},
      {"dd/mm/yyyy", true, false},
      {"[$-416]d\\-mmm\\-yy;@", true, false},
      {"h:mm AM/PM", true, false},
      {"[h]:mm", true, false},
      {"[mm]:ss", true, false},
      {"[Red]#,##0.00", false, false},
      {"#,##0.00\" dias\"", false, false},
      {"\\d0", false, false},
      {"_(* #,##0_)", false, false},
      {"\"R$\" #,##0.00", false, true},
      {"[$R$-416] #,##0.00", false, true},
      {"$#,##0.00_);[Red]($#,##0.00)", false, true},
      {"#,##0.00 \xE2\x82\xAC", false, true},
      {"[$-409]#,##0.00", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isDateFormatCode(c.code), c.date) << c.code;
    EXPECT_EQ(isCurrencyFormatCode(c.code), c.currency) << c.code;
  }
}

}  // namespace
}  // namespace exporta
