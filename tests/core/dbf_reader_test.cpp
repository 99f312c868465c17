/*
 * Builds dBase, Clipper and FoxPro tables byte by byte, reads them back through the loader and
 * compares grid cells, warnings and error texts. Most tests take one path: a DbfWriter or raw
 * fixture bytes produce a table and perhaps a memo file, these go to a temporary folder, and
 * carregar_dados_grid fills a Grid whose row 0 holds the field names and whose later rows hold the
 * records that are not deleted. Where the writer could hide a mistake it shares with the reader,
 * the bytes on disk are checked too. Two tests look up code-page names without a table, and the
 * last one reads from memory instead of from disk.
 */
#include "source/dbf_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "export/mapping/convert.h"
#include "export/mapping/vocabulary.h"
#include "export/target/dataset.h"
#include "source/dbf_code_page.h"
#include "source/loader.h"
#include "tests/core/reader_fixtures.h"
#include "tools/dbf/dbf_writer.h"

namespace exporta {
namespace {

using fixtures::RawField;
using tools::DbfField;
using tools::DbfWriter;

// These settings explain the expected texts: a stored 1234.50 shows as "1234,5" and a stored
// 20240305 as "05/03/2024".
const RegionalSettings kBrazil = RegionalSettings::brazilian();

// Gathers one grid row so that a whole record compares in a single assertion. Grid::cell takes the
// column first and the row second, the reverse of what the argument order here may suggest.
std::vector<std::string> row(const Grid& grid, int r) {
  std::vector<std::string> cells;
  for (int c = 0; c < grid.colCount(); ++c) cells.emplace_back(grid.cell(c, r));
  return cells;
}

using Row = std::vector<std::string>;

// Google Test builds a new fixture object for each test, so each has its own dir_ and file names
// can repeat between tests.
class DbfReaderTest : public ::testing::Test {
 protected:
  // Drops the LoadResult, so a test that cares about warnings calls carregar_dados_grid itself. A
  // LoadError passes through to the caller.
  Grid load(const std::string& path) {
    Grid grid;
    carregar_dados_grid(grid, path, kBrazil);
    return grid;
  }
  fixtures::TempDir dir_;
};

TEST_F(DbfReaderTest, EveryFieldKindOfADBaseThreeTable) {
  DbfWriter writer({{"NOME", 'C', 12},
                    {"VALOR", 'N', 10, 2},
                    {"QTD", 'N', 5},
                    {"PESO", 'F', 12, 3},
                    {"DATA", 'D'},
                    {"ATIVO", 'L'},
                    {"OBS", 'M'}});
  // Leading spaces of a character field belong to the text, as "  Ana Maria" shows, while the
  // trailing padding is removed. The line break inside the memo must survive as the same two
  // characters.
  writer.addRecord({"  Ana Maria", "1234.50", "3", "0.125", "20240305", "T", "linha 1\r\nlinha 2"});
  // A blank field gives an empty cell whatever its kind, not 0 or False.
  writer.addRecord({"", "", "", "", "", "", ""});
  // The deleted record lies between two live ones, so "Bob" must move up to grid row 3.
  writer.addRecord({"apagado", "1", "1", "1", "20000101", "T", "apagado"}, /*deleted=*/true);
  // Numbers come back normalized: -0.00 loses its sign and becomes "0", 00042 becomes "42", and
  // -1.5E+3 becomes "-1500".
  writer.addRecord({"Bob  ", "-0.00", "00042", "-1.5E+3", "19991231", "F", "só memo"});
  const std::string path = dir_.file("CLIENTES.DBF");
  writer.save(path);

  const Grid grid = load(path);
  ASSERT_EQ(grid.rowCount(), 4);  // header + three records that are not deleted
  ASSERT_EQ(grid.colCount(), 7);
  EXPECT_EQ(row(grid, 0), (Row{"NOME", "VALOR", "QTD", "PESO", "DATA", "ATIVO", "OBS"}));
  EXPECT_EQ(row(grid, 1), (Row{"  Ana Maria", "1234,5", "3", "0,125", "05/03/2024", "True",
                               "linha 1\r\nlinha 2"}));
  EXPECT_EQ(row(grid, 2), (Row{"", "", "", "", "", "", ""}));
  EXPECT_EQ(row(grid, 3), (Row{"Bob", "0", "42", "-1500", "31/12/1999", "False", "só memo"}));
}

// Numeric fields are stored as text, so the same value can arrive in several spellings; the cell
// shows one normalized form with a decimal comma.
TEST_F(DbfReaderTest, NumbersFollowTheNumberRule) {
  struct Case {
    const char* stored;
    const char* text;
  };
  // The 19-digit integer is rounded to 15 significant digits and turns to exponent form,
  // 1,23456789012346E18. Small values do so too: 0.0000001 gives 1E-7. A bare ".75" gains its
  // leading zero, and a field of spaces stays empty.
  const Case cases[] = {
      {"  12.500", "12,5"},  {"       .75", "0,75"}, {"1234567890123456789", "1,23456789012346E18"},
      {"0.0000001", "1E-7"}, {"   1,25", "1,25"},  // some writers store the decimal comma
      {"      ", ""}};
  // Width 19 is just enough for the longest case, the 19-digit integer.
  std::vector<DbfField> fields{{"N", 'N', 19, 7}};
  DbfWriter writer(fields);
  for (const Case& c : cases) writer.addRecord({c.stored});
  const std::string path = dir_.file("numeros.dbf");
  writer.save(path);
  const Grid grid = load(path);
  // One row more than the cases, for the field names; the loop below shifts its row by one for the
  // same reason.
  ASSERT_EQ(grid.rowCount(), static_cast<int>(std::size(cases)) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(grid.cell(0, static_cast<int>(i) + 1), cases[i].text) << cases[i].stored;
}

TEST_F(DbfReaderTest, LogicalValues) {
  DbfWriter writer({{"L", 'L'}});
  // Four spellings of true, four of false, then "?" and blank, which both mean undefined and give
  // an empty cell.
  for (const char* v : {"T", "t", "Y", "y", "F", "f", "N", "n", "?", ""}) writer.addRecord({v});
  const std::string path = dir_.file("logico.dbf");
  writer.save(path);
  const Grid grid = load(path);
  const Row expected{"True", "True", "True", "True", "False", "False", "False", "False", "", ""};
  ASSERT_EQ(grid.rowCount(), 11);
  // Grid row r holds expected[r - 1], because row 0 is the field name.
  for (int r = 1; r <= 10; ++r) EXPECT_EQ(grid.cell(0, r), expected[r - 1]) << r;
}

// The same UTF-8 texts written in several code pages come back unchanged, and the bytes on disk
// really are those of the declared page.
TEST_F(DbfReaderTest, CodePageFromTheLanguageDriver) {
  // The driver byte goes to the header, the text is what must come back, and the last member is
  // the raw byte its first letter must have on disk.
  struct Case {
    unsigned char driver;
    std::string text;
    char byteOfFirstLetter;
  };
  const Case cases[] = {{0x02, "ÇÃO ação é", '\x80'},  // CP850
                        {0x00, "ÇÃO ação é", '\x80'},  // none declared: CP850
                        {0x03, "ÇÃO ação é", '\xC7'},  // CP1252
                        {0x65, "Привет", '\x8F'}};     // CP866
  for (const Case& c : cases) {
    DbfWriter writer({{"TEXTO", 'C', 20}}, c.driver);
    writer.addRecord({c.text});
    const std::string bytes = writer.dbfBytes();
    // File header, one 32-byte field descriptor and the 0x0D that ends the list: the first record
    // starts at byte 65. Its first byte is the deletion flag, so the text starts one byte later.
    const std::size_t firstRecord = 32 + 32 + 1;
    // A round trip alone would also pass if writer and reader both ignored the driver byte.
    // Checking the raw byte rules that out.
    ASSERT_EQ(bytes[firstRecord + 1], c.byteOfFirstLetter) << int(c.driver);
    const std::string path = dir_.file("pagina" + std::to_string(c.driver) + ".dbf");
    fixtures::writeFile(path, bytes);
    const Grid grid = load(path);
    EXPECT_EQ(grid.cell(0, 1), c.text) << int(c.driver);
  }
}

// Shops whose files carry a wrong or empty code-page byte: a forced page decides instead, for
// the memo file too, and only when one is given.
TEST_F(DbfReaderTest, AForcedCodePageOverridesTheLanguageDriver) {
  struct Case {
    unsigned char writtenIn;  // the page the bytes really are in
    unsigned char header;     // what the header says
    std::string text;
    std::string readByTheHeader;
    std::string forced;
  };
  // Traced for the first case: in CP850 Ç is 0x80 and Ã is 0xC7, and CP1252 reads those bytes as €
  // and Ç, so "AÇÃO" turns into "A€ÇO". In the second case the CP1252 bytes 0xC7 and 0xC3 read in
  // CP850 as Ã and ├.
  const Case cases[] = {
      {0x02, 0x03, "AÇÃO", "A€ÇO", "CP850"},      // 850 bytes, header says 1252
      {0x03, 0x00, "AÇÃO", "AÃ├O", "CP1252"},     // 1252 bytes, no page declared: read as 850
      {0x65, 0x02, "Привет", "ÅÓ¿óÑÔ", "CP866"},  // Cyrillic DOS bytes, header says 850
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.forced);
    DbfWriter writer({{"TEXTO", 'C', 20}, {"OBS", 'M'}}, c.writtenIn);
    writer.addRecord({c.text, c.text});
    std::string bytes = writer.dbfBytes();
    // Byte 29 of the header is the language driver. It is changed after the text was encoded, so
    // the text stays in one page while the header claims another.
    bytes[29] = static_cast<char>(c.header);
    const std::string path = dir_.file("errada" + std::to_string(c.writtenIn) + ".dbf");
    fixtures::writeFile(path, bytes);
    // Swaps the four characters of ".dbf" for ".dbt". The memo bytes are in the page of writtenIn,
    // like the character field, so both cells must go wrong and right together.
    fixtures::writeFile(path.substr(0, path.size() - 4) + ".dbt", writer.memoBytes());

    // The load without options comes first and must give the garbled text; this proves that the
    // header really misleads and that the correct text below is due to the forced page.
    const Grid byHeader = load(path);
    EXPECT_EQ(byHeader.cell(0, 1), c.readByTheHeader);
    EXPECT_EQ(byHeader.cell(1, 1), c.readByTheHeader);
    Grid forced;
    carregar_dados_grid(forced, path, kBrazil, LoadOptions{c.forced});
    EXPECT_EQ(forced.cell(0, 1), c.text);
    EXPECT_EQ(forced.cell(1, 1), c.text);
  }
}

// The lookup used for names a user may give: it takes a bare number or a known prefix in either
// case, and returns null for the rest.
TEST(CodePageNames, NumbersAndTheUsualNamesInAnyCase) {
  // The prefix has to suit the page: "windows-850" is refused although "850" and "cp850" are
  // accepted. Nothing is trimmed or skipped either, so " 850", "850x" and "cp-850" fail.
  const std::pair<std::string, const char*> cases[] = {
      {"850", "CP850"},
      {"cp850", "CP850"},
      {"IBM850", "CP850"},
      {"437", "CP437"},
      {"Cp852", "CP852"},
      {"ibm860", "CP860"},
      {"865", "CP865"},
      {"cp866", "CP866"},
      {"windows-1250", "CP1250"},
      {"1251", "CP1251"},
      {"Windows-1252", "CP1252"},
      {"CP1252", "CP1252"},
      {"", nullptr},
      {"cp", nullptr},
      {"windows-850", nullptr},
      {"1253", nullptr},
      {"utf-8", "UTF-8"},
      {"UTF8", "UTF-8"},
      {"utf-16", nullptr},
      {"850x", nullptr},
      {" 850", nullptr},
      {"cp-850", nullptr},
      {"latin1", nullptr},
  };
  for (const auto& [name, page] : cases) {
    // The result may be null, and a std::string must not be built from a null pointer, so both
    // sides turn null into "(nenhum)" before they are compared.
    const char* found = codePageFromName(name);
    EXPECT_EQ(found ? std::string(found) : "(nenhum)", page ? std::string(page) : "(nenhum)")
        << name;
  }
}

TEST_F(DbfReaderTest, MemoFileIsFoundInAnyLetterCaseAndMayBeMissing) {
  DbfWriter writer({{"COD", 'N', 3}, {"OBS", 'M'}});
  // The text has 704 bytes and its two end marks make 706, more than one block of 512. It
  // therefore takes blocks 1 and 2.
  writer.addRecord({"1", std::string(700, 'x') + " fim"});  // spans two blocks
  // An empty memo takes no block, so "terceiro" lands in block 3.
  writer.addRecord({"2", ""});
  writer.addRecord({"3", "terceiro"});
  // dBase III layout: text from block 1 on, closed by two 0x1A; the table holds the block.
  const std::string memo = writer.memoBytes();
  // Four blocks: the header as block 0, two for the long memo and one for "terceiro".
  ASSERT_EQ(memo.size(), 512u * 4);
  EXPECT_EQ(memo.substr(512 + 700, 6), " fim\x1A\x1A");
  EXPECT_EQ(memo.substr(512 * 3, 10), "terceiro\x1A\x1A");
  // The table stores the block number as text, right-aligned in ten characters.
  EXPECT_NE(writer.dbfBytes().find("         1"), std::string::npos);
  // The table's name is in lower case and the memo's in upper case, so the memo is found only if
  // the search ignores case.
  fixtures::writeFile(dir_.file("notas.dbf"), writer.dbfBytes());
  fixtures::writeFile(dir_.file("NOTAS.DBT"), memo);
  Grid grid = load(dir_.file("notas.dbf"));
  ASSERT_EQ(grid.rowCount(), 4);
  EXPECT_EQ(grid.cell(1, 1), std::string(700, 'x') + " fim");
  EXPECT_EQ(grid.cell(1, 2), "");
  EXPECT_EQ(grid.cell(1, 3), "terceiro");

  // Two spellings of the memo: the one that follows the table's own wins.
  std::string other = memo;
  // The replacement has the eight letters of "terceiro", so the block layout and the end marks
  // stay valid and only the text tells which memo file was read.
  other.replace(512 * 3, 8, "OUTRO!!!");
  // Both directions are tried, so a search that prefers one fixed spelling fails for one of the
  // two tables.
  for (const std::string table : {"dois.dbf", "DOIS.DBF"}) {
    fixtures::writeFile(dir_.file(table), writer.dbfBytes());
    fixtures::writeFile(dir_.file(table == "dois.dbf" ? "DOIS.DBT" : "dois.dbt"), other);
    // The matching spelling is written last. On a file system that ignores case both names are one
    // file, and this order leaves the expected content in it.
    fixtures::writeFile(dir_.file(table == "dois.dbf" ? "dois.dbt" : "DOIS.DBT"), memo);
    EXPECT_EQ(load(dir_.file(table)).cell(1, 3), "terceiro") << table;
  }

  // Without its memo file the table loads with its memos empty, and the load says so.
  fixtures::writeFile(dir_.file("sozinha.dbf"), writer.dbfBytes());
  // The grid still holds the previous table, and the load replaces it. The warning counts 2 memos,
  // not 3, because record 2 points to no block and so loses nothing.
  const LoadResult result = carregar_dados_grid(grid, dir_.file("sozinha.dbf"), kBrazil);
  ASSERT_EQ(grid.rowCount(), 4);
  EXPECT_EQ(grid.cell(0, 3), "3");
  EXPECT_EQ(grid.cell(1, 1), "");
  EXPECT_EQ(grid.cell(1, 3), "");
  EXPECT_EQ(result.warnings,
            std::vector<std::string>{"O arquivo de memos '" + dir_.file("sozinha.dbt") +
                                     "' não foi encontrado: 2 memos de '" +
                                     dir_.file("sozinha.dbf") + "' ficaram vazios na grade."});
  // A table whose memo fields are all blank loses nothing without it.
  DbfWriter blank({{"COD", 'N', 3}, {"OBS", 'M'}});
  // The single record has a blank memo field, so the absence of BRANCO.DBT must not raise a
  // warning.
  blank.addRecord({"1", ""});
  fixtures::writeFile(dir_.file("BRANCO.DBF"), blank.dbfBytes());
  EXPECT_TRUE(carregar_dados_grid(grid, dir_.file("BRANCO.DBF"), kBrazil).warnings.empty());
}

TEST_F(DbfReaderTest, DBaseFourMemoBlocks) {
  // dBase IV: blocks of the size in the memo header, each with its own length.
  const std::vector<RawField> fields{{"OBS", 'M', 10}};
  // Each record is the deletion flag and a ten-character block number. Blocks 2 and 4 are used so
  // that the position depends on the block size.
  const std::string table = fixtures::rawDbf(0x8B, 0x03, fields, {"          2", "          4"});
  std::string memo(512, '\0');
  memo.replace(0, 4, fixtures::le32(6));
  // The block size, 256, is at byte 20 of the memo header. Block 2 then starts at 512 and block 4
  // at 1024. A reader that assumed 512 would look for block 2 at 1024 and find "sim" there.
  memo.replace(20, 2, fixtures::le16(256));
  const std::string blockMark("\xFF\xFF\x08\x00", 4);
  // In this layout the stored length includes the eight bytes of mark and length, so five bytes of
  // text are recorded as 13.
  std::string block2 = blockMark + fixtures::le32(8 + 5) + "caf\xE9!";  // CP1252
  // Padding to 512 bytes fills blocks 2 and 3, which puts the next memo at the start of block 4.
  block2.resize(512, '\0');
  std::string block4 = blockMark + fixtures::le32(8 + 3) + "sim";
  block4.resize(256, '\0');
  memo += block2 + block4;
  fixtures::writeFile(dir_.file("iv.dbf"), table);
  fixtures::writeFile(dir_.file("iv.dbt"), memo);
  const Grid grid = load(dir_.file("iv.dbf"));
  ASSERT_EQ(grid.rowCount(), 3);
  EXPECT_EQ(grid.cell(0, 1), "café!");
  EXPECT_EQ(grid.cell(0, 2), "sim");
}

// Most values here are binary, so the records are put together number by number in little-endian
// order, while the FPT memo uses big-endian.
TEST_F(DbfReaderTest, VisualFoxProFieldKindsAndFptMemo) {
  // The last value given for _NullFlags, 0x01, marks it as a system column. It stands before NOME
  // on purpose to the layout: it gives no grid column, yet its byte must be stepped over or NOME
  // would start one byte early.
  const std::vector<RawField> fields{{"ID", 'I', 4},     {"PRECO", 'Y', 8},
                                     {"QUANDO", 'T', 8}, {"MEDIDA", 'B', 8},
                                     {"NOTA", 'M', 4},   {"_NullFlags", '0', 1, 0, 0x01},
                                     {"NOME", 'C', 4}};
  double measure = 2.5;
  std::uint64_t measureBits;
  // Copies the bits of the double into an integer so that le64 can write them. Reading the double
  // through an integer pointer would be undefined behavior.
  std::memcpy(&measureBits, &measure, sizeof measureBits);
  // 2451545 is the Julian day of 01/01/2000.
  const std::string first = " " + fixtures::le32(static_cast<std::uint32_t>(-7)) +
                            fixtures::le64(123450) + fixtures::le32(2451545) +
                            fixtures::le32((13 * 3600 + 5 * 60 + 9) * 1000 + 999) +
                            fixtures::le64(measureBits) + fixtures::le32(8) + '\0' + "ab  ";
  // A record of zeros separates the kinds: integer, currency and double have no blank form and
  // show "0", while day zero gives an empty date and block 0 an empty memo.
  const std::string second = " " + fixtures::le32(0) + fixtures::le64(0) + fixtures::le32(0) +
                             fixtures::le32(0) + fixtures::le64(0) + fixtures::le32(0) + '\0' +
                             "    ";
  const std::string table = fixtures::rawDbf(0x30, 0x03, fields, {first, second});
  std::string memo(512, '\0');
  memo.replace(6, 2, "\x00\x40", 2);  // blocks of 64 bytes: block 8 starts at 512
  // Unlike the dBase IV length, this one counts the text alone: "olá!" is four bytes in CP1252,
  // where á is the single byte 0xE1.
  memo += fixtures::be32(1) + fixtures::be32(4) + "ol\xE1!";
  fixtures::writeFile(dir_.file("VFP.DBF"), table);
  fixtures::writeFile(dir_.file("VFP.FPT"), memo);
  const Grid grid = load(dir_.file("VFP.DBF"));
  ASSERT_EQ(grid.colCount(), 6);  // the system column is not data
  EXPECT_EQ(row(grid, 0), (Row{"ID", "PRECO", "QUANDO", "MEDIDA", "NOTA", "NOME"}));
  EXPECT_EQ(row(grid, 1), (Row{"-7", "12,345", "01/01/2000 13:05:09", "2,5", "olá!", "ab"}));
  EXPECT_EQ(row(grid, 2), (Row{"0", "0", "", "0", "", ""}));
}

TEST_F(DbfReaderTest, ClipperLongCharacterField) {
  // Length 300: 44 in the length byte, 1 in the decimals byte.
  const std::vector<RawField> fields{{"TEXTO", 'C', 300, 1}};
  // The length is 44 + 1 * 256 = 300. The different last letter shows that the field was read to
  // its end; taking the length byte alone would give 44 letters.
  std::string record = " " + std::string(299, 'a') + "b";
  const std::string table = fixtures::rawDbf(0x03, 0x02, fields, {record});
  fixtures::writeFile(dir_.file("clipper.dbf"), table);
  const Grid grid = load(dir_.file("clipper.dbf"));
  EXPECT_EQ(grid.cell(0, 1), std::string(299, 'a') + "b");
}

TEST_F(DbfReaderTest, EndOfFileMarkerIsOptional) {
  DbfWriter writer({{"C", 'C', 3}});
  writer.addRecord({"abc"});
  writer.addRecord({"de"});
  const std::string bytes = writer.dbfBytes();
  ASSERT_EQ(bytes.back(), '\x1A');
  // One variant has no end marker and the other has two. Neither may cost a record or add one.
  for (const std::string& variant : {bytes.substr(0, bytes.size() - 1), bytes + '\x1A'}) {
    fixtures::writeFile(dir_.file("eof.dbf"), variant);
    const Grid grid = load(dir_.file("eof.dbf"));
    EXPECT_EQ(row(grid, 0), Row{"C"});
    EXPECT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.cell(0, 2), "de");
  }
}

// With nothing but a header, the grid still has its columns, so the field names are available for
// an empty table.
TEST_F(DbfReaderTest, NoRecordsGivesTheHeaderRowOnly) {
  DbfWriter writer({{"A", 'C', 1}, {"B", 'N', 2}});
  writer.save(dir_.file("vazio.dbf"));
  const Grid grid = load(dir_.file("vazio.dbf"));
  EXPECT_EQ(grid.rowCount(), 1);
  EXPECT_EQ(row(grid, 0), (Row{"A", "B"}));
}

// A broken file raises an error that names it and says what is wrong; the grid keeps what it
// held before.
struct BrokenCase {
  const char* label;
  std::string bytes;
  std::string reason;  // part of the message
};

// The sound table that most broken cases start from: a header of 32 + 3 * 32 + 1 = 129 bytes, then
// three records of 20 bytes (flag, 5, 6 and 8) and the end marker, 190 bytes in total.
std::string validTable() {
  DbfWriter writer({{"NOME", 'C', 5}, {"VALOR", 'N', 6, 2}, {"DATA", 'D'}});
  writer.addRecord({"um", "1.00", "20200101"});
  writer.addRecord({"dois", "2.00", "20200102"});
  writer.addRecord({"tres", "3.00", "20200103"});
  return writer.dbfBytes();
}

// Takes the bytes by value, so the caller's table stays as it was for the other cases.
std::string withByte(std::string bytes, std::size_t pos, char value) {
  bytes[pos] = value;
  return bytes;
}

// Each case spoils one property, so its message can be tied to one check in the reader. The
// expected reason is a fragment, because the full message also holds the path.
std::vector<BrokenCase> brokenCases() {
  const std::string good = validTable();
  std::string shortRecords = good;
  // Bytes 10 and 11 hold the record length. The value 10 contradicts the fields, which need 20.
  shortRecords.replace(10, 2, fixtures::le16(10));
  std::string longHeader = good;
  // Bytes 8 and 9 hold the header length. The value 60000 goes far beyond the 190 bytes of the
  // file.
  longHeader.replace(8, 2, fixtures::le16(60000));
  tools::DbfOptions seven;
  seven.layout = tools::DbfLayout::DBase7;
  DbfWriter dBaseSeven({{"NOME", 'C', 5}, {"ID", 'I'}}, seven);
  dBaseSeven.addRecord({"um", "1"});
  dBaseSeven.addRecord({"dois", "2"});
  std::string dBaseSevenCut = dBaseSeven.dbfBytes();
  // A record here has 10 bytes, the flag, 5 for NOME and 4 for ID. Losing three bytes at the end
  // breaks the second and leaves the first whole.
  dBaseSevenCut.resize(dBaseSevenCut.size() - 3);
  const std::string unknownType = fixtures::rawDbf(0x03, 0x02, {{"X", 'X', 3}}, {"    "});
  // A timestamp is a field of dBase 7 alone.
  const std::string timestamp = fixtures::rawDbf(0x03, 0x02, {{"QUANDO", '@', 8}}, {"         "});
  // A list that ends in the middle of a descriptor, with no 0x00 to end it.
  std::string cutList = good;
  // The header now ends after 84 bytes: the file header, one whole descriptor and 20 bytes of the
  // second.
  cutList.replace(8, 2, fixtures::le16(32 + 32 + 20));
  // In "truncado", 12 bytes less remove the end marker and 11 bytes of the third record, so two
  // whole records remain. In "sem campos", the list terminator sits at byte 32, where the first
  // descriptor would start, which makes the list empty.
  return {
      {"texto", "isto não é uma tabela, só um texto qualquer", "não é uma tabela dBase nem"},
      {"curto", "\x03\x7C\x01\x01", "não é uma tabela dBase nem"},
      {"dbase7 truncado", dBaseSevenCut,
       "truncado: o cabeçalho indica 2 registros, mas há dados "
       "para apenas 1"},
      {"truncado", good.substr(0, good.size() - 12),
       "truncado: o cabeçalho indica 3 registros, mas há dados para apenas 2"},
      {"cabecalho", longHeader, "o cabeçalho indica 60000 bytes"},
      {"registro", shortRecords, "o tamanho do registro (10 bytes)"},
      {"sem campos", withByte(good, 32, '\x0D'), "nenhum campo"},
      {"tipo", unknownType, "o campo 'X' tem o tipo 'X', que não é suportado"},
      {"timestamp", timestamp, "o campo 'QUANDO' tem o tipo '@', que não é suportado"},
      {"lista cortada", cutList, "o cabeçalho termina no meio da descrição de um campo"},
  };
}

TEST_F(DbfReaderTest, BrokenFilesRaiseAnErrorNamingTheFileAndKeepTheGrid) {
  DbfWriter writer({{"ANTES", 'C', 5}});
  writer.addRecord({"velho"});
  writer.save(dir_.file("antes.dbf"));
  // One grid serves all the broken files, so content lost in any round also shows up in the later
  // checks.
  Grid grid;
  carregar_dados_grid(grid, dir_.file("antes.dbf"), kBrazil);

  for (const BrokenCase& c : brokenCases()) {
    const std::string path = dir_.file(std::string(c.label) + ".dbf");
    fixtures::writeFile(path, c.bytes);
    try {
      carregar_dados_grid(grid, path, kBrazil);
      // ADD_FAILURE, unlike FAIL, lets the loop go on to the remaining cases.
      ADD_FAILURE() << c.label << ": no error";
    } catch (const LoadError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("'" + path + "'"), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
    // The shape and both cells must still be those of antes.dbf: one column, its name and one
    // record.
    EXPECT_EQ(grid.rowCount(), 2) << c.label;
    EXPECT_EQ(grid.colCount(), 1) << c.label;
    EXPECT_EQ(grid.cell(0, 0), "ANTES") << c.label;
    EXPECT_EQ(grid.cell(0, 1), "velho") << c.label;
  }
}

// One odd value is not a broken file: its cell shows what the field stores, trimmed, the other
// records load, and the conversion that reads the cell later is the one that reports it.
TEST_F(DbfReaderTest, AnOddValueShowsItsStoredTextAndFailsOnlyWhenConverted) {
  const RegionalSettings& br = kBrazil;
  // These helpers throw away the converted value, as only the exception matters. They use the
  // conversions of the export side, so the test covers the way from the stored bytes to the
  // reported error.
  const auto toInt = [&](std::string_view t) { Text(std::string(t), br).toInt(); };
  const auto toNum = [&](std::string_view t) { Text(std::string(t), br).num(); };
  const auto toDate = [&](std::string_view t) {
    Field field(ColumnDef{"DATA", ColumnKind::DateTime}, br);
    field.asText(t);
  };
  // Does nothing, since a text column takes the "X" of the logical field as it is.
  const auto toText = [&](std::string_view) {};
  // One column of the test table. The stored text must have exactly as many characters as length
  // says, because the texts are joined into one record without separators.
  struct Case {
    char type;
    int length;
    std::string stored;
    std::string cell;
    std::function<void(std::string_view)> convert;
    std::string error;  // empty: the conversion succeeds
  };
  // The trim touches the ends only: "  - 1.50" keeps its inner space and becomes "- 1.50". The
  // date 20230231 has the right form but names a day that does not exist, so it too stays as
  // stored.
  const std::vector<Case> cases{
      {'N', 8, "  ******", "******", toInt, "'******' is not a valid integer value"},
      {'N', 8, "  - 1.50", "- 1.50", toNum, "'- 1.50' is not a valid floating point value"},
      {'N', 8, "    1 23", "1 23", toNum, "'1 23' is not a valid floating point value"},
      {'F', 8, " 1x.00  ", "1x.00", toNum, "'1x.00' is not a valid floating point value"},
      {'D', 8, "20230231", "20230231", toDate, "'20230231' is not a valid date and time"},
      {'D', 8, "2024    ", "2024", toDate, "'2024' is not a valid date and time"},
      {'L', 1, "X", "X", toText, ""},
      {'N', 8, "   12.50", "12,5", toNum, ""},  // a good value beside the odd ones
  };
  std::vector<RawField> fields;
  // Both records begin with a space, the flag of a record that is not deleted.
  std::string odd = " ", good = " ";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    fields.push_back({"F" + std::to_string(i), c.type, c.length, c.type == 'N' ? 2 : 0});
    odd += c.stored;
    // A plain value of the same width for each kind: a real date, "T", or a 7 aligned to the
    // right, such as seven spaces and "7" for width 8.
    good += c.type == 'D' ? "20240131" : c.type == 'L' ? "T" : std::string(c.length - 1, ' ') + "7";
  }
  // The odd record stands between two equal good ones, so a value that stopped the load or shifted
  // the fields would show in the rows around it.
  fixtures::writeFile(dir_.file("sujo.dbf"),
                      fixtures::rawDbf(0x03, 0x02, fields, {good, odd, good}));

  const Grid grid = load(dir_.file("sujo.dbf"));
  ASSERT_EQ(grid.rowCount(), 4);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const int col = static_cast<int>(i);
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(grid.cell(col, 2), c.cell);
    EXPECT_EQ(grid.cell(col, 1), grid.cell(col, 3));  // the records around it are untouched
    // Without this check, two empty cells would satisfy the comparison above.
    EXPECT_NE(grid.cell(col, 1), "");
    if (c.error.empty()) {
      EXPECT_NO_THROW(c.convert(grid.cell(col, 2)));
      continue;
    }
    try {
      c.convert(grid.cell(col, 2));
      ADD_FAILURE() << "no error";
    } catch (const ConversionError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

// A memo file that is absent costs a warning, but a block number beyond the end of a memo file
// that exists is a LoadError.
TEST_F(DbfReaderTest, MemoPointingOutsideItsFileIsAnError) {
  DbfWriter writer({{"OBS", 'M'}});
  writer.addRecord({"texto"});
  std::string table = writer.dbfBytes();
  // The record starts at byte 32 + 32 + 1, and one byte more skips its flag. The new text has the
  // same ten characters as the old number, so the rest of the table keeps its place.
  table.replace(32 + 32 + 1 + 1, 10, "        99");
  fixtures::writeFile(dir_.file("memo.dbf"), table);
  fixtures::writeFile(dir_.file("memo.dbt"), writer.memoBytes());
  try {
    load(dir_.file("memo.dbf"));
    FAIL() << "no error";
  } catch (const LoadError& e) {
    EXPECT_STREQ(e.what(), ("O arquivo de memos '" + dir_.file("memo.dbt") +
                            "' está corrompido: o campo 'OBS' do registro 1 aponta para o "
                            "bloco 99, fora do arquivo.")
                               .c_str());
  }
}

TEST_F(DbfReaderTest, MissingFileAndEmptyName) {
  // The grid is never filled here. Its 5 rows and 8 columns, checked at the end, are those of a
  // new Grid, which shows that the failed loads did not change it.
  Grid grid;
  const std::string missing = dir_.file("NAOEXISTE.DBF");
  try {
    carregar_dados_grid(grid, missing, kBrazil);
    FAIL() << "no error";
  } catch (const LoadError& e) {
    EXPECT_STREQ(e.what(), ("O arquivo '" + missing + "' não foi encontrado.").c_str());
  }
  EXPECT_THROW(carregar_dados_grid(grid, "", kBrazil), LoadError);
  EXPECT_THROW(carregar_dados_grid(grid, dir_.file(""), kBrazil), LoadError);  // a folder
  EXPECT_EQ(grid.rowCount(), 5);
  EXPECT_EQ(grid.colCount(), 8);
}

// Tables that are whole but laid out otherwise than the format prescribes load, and the load
// says what was odd.
TEST_F(DbfReaderTest, OddButReadableLayoutsLoadWithAWarning) {
  DbfWriter plain({{"NOME", 'C', 5}, {"QTD", 'N', 3}});
  plain.addRecord({"um", "1"});
  plain.addRecord({"dois", "22"});
  const std::string bytes = plain.dbfBytes();
  const std::size_t headerLength = 32 + 2 * 32 + 1;
  // Xbase++ ends the field list with 0x00; some of its headers have room after it.
  std::string xbase = bytes;
  // The last byte of the header is the one that ends the field list, so this turns 0x0D into 0x00
  // and moves nothing.
  xbase[headerLength - 1] = '\0';
  std::string xbaseRoomy = xbase;
  // Adds 32 unused bytes after the list and raises the header length from 97 to 129. The records
  // must be found by that length, not by where the list ends.
  xbaseRoomy.insert(headerLength, 32, '\0');
  xbaseRoomy.replace(8, 2, fixtures::le16(headerLength + 32));
  const std::string xbaseWarning =
      "termina a lista de campos com o byte 0x00, e não com 0x0D; os campos foram lidos até ali.";

  struct Case {
    const char* label;
    std::string bytes;
    std::vector<Row> rows;
    std::string warning;  // after "O arquivo '<path>' "
  };
  // In the ten-byte date, "20240105AB" is read from its first eight bytes, but when those are no
  // date, as in "2024    X1", the cell shows the whole field trimmed. The zero-length field keeps
  // its column and moves no offset, so B is still read after A. The record that starts with "*" is
  // deleted and leaves no row.
  const std::vector<Case> cases{
      {"data de 10 bytes",
       fixtures::rawDbf(
           0x03, 0x02, {{"N", 'N', 1}, {"DATA", 'D', 10}},
           {" 119600101  ", " 220240105AB", " 32024    X1", " 4          ", " 520240231  "}),
       {{"N", "DATA"},
        {"1", "01/01/1960"},
        {"2", "05/01/2024"},
        {"3", "2024    X1"},
        {"4", ""},
        {"5", "20240231"}},
       "tem o campo de data 'DATA' com 10 bytes, e não 8; as datas foram lidas dos 8 primeiros."},
      {"campo de tamanho zero",
       fixtures::rawDbf(0x03, 0x02, {{"A", 'C', 2}, {"NADA", 'D', 0}, {"B", 'N', 2}},
                        {" ab 7", "*cd 8", "    9"}),
       {{"A", "NADA", "B"}, {"ab", "", "7"}, {"", "", "9"}},
       "tem o campo 'NADA' com tamanho zero; a coluna ficou vazia na grade."},
      {"lista terminada por 0x00",
       xbase,
       {{"NOME", "QTD"}, {"um", "1"}, {"dois", "22"}},
       xbaseWarning},
      {"lista terminada por 0x00 e espaço depois",
       xbaseRoomy,
       {{"NOME", "QTD"}, {"um", "1"}, {"dois", "22"}},
       xbaseWarning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir_.file("estranha.dbf");
    fixtures::writeFile(path, c.bytes);
    Grid grid;
    const LoadResult result = carregar_dados_grid(grid, path, kBrazil);
    ASSERT_EQ(grid.rowCount(), static_cast<int>(c.rows.size()));
    for (int r = 0; r < grid.rowCount(); ++r) EXPECT_EQ(row(grid, r), c.rows[r]) << r;
    EXPECT_EQ(result.warnings, std::vector<std::string>{"O arquivo '" + path + "' " + c.warning});
  }
}

// dBase 7 as dBase itself writes it: 48-byte descriptors, the language driver named in the
// header, numbers that sort as bytes, memos in blocks of 64 bytes.
TEST_F(DbfReaderTest, DBaseSevenTable) {
  tools::DbfOptions options;
  options.layout = tools::DbfLayout::DBase7;
  options.languageDriver = 0x00;  // the name alone tells the page
  options.languageDriverName = "DBWINUS0";
  options.codePage = "CP1252";
  options.memoBlockSize = 64;
  DbfWriter writer({{"DESCRICAO_COMPLETA_DO_PRODUTO", 'C', 12},
                    {"CODIGO", 'I'},
                    {"SEQ", '+'},
                    {"PRECO", 'O'},
                    {"QUANDO", '@'},
                    {"DATA", 'D'},
                    {"ATIVO", 'L'},
                    {"OBS", 'M'},
                    {"FOTO", 'B'}},
                   options);
  // A timestamp that dBase wrote: 16/08/2000 17:21:41,310.
  ASSERT_EQ(writer.format().cell(4, "20000816172141310"),
            std::string("\x42\xCC\xB2\x0E\x03\x40\xDF\x00", 8));
  // Numbers whose bytes sort as the numbers do: big-endian, the long's sign bit flipped, the
  // double's sign bit set when positive and every bit inverted when negative.
  EXPECT_EQ(writer.format().cell(1, "-7"), "\x7F\xFF\xFF\xF9");
  // The length is given because the value has zero bytes inside, and a plain literal would end at
  // the first one.
  EXPECT_EQ(writer.format().cell(1, "1"), std::string("\x80\0\0\x01", 4));
  // As a double, 2.5 starts with the bytes 40 04, and setting the sign bit gives C0 04.
  EXPECT_EQ(writer.format().cell(3, "2.5"), std::string("\xC0\x04\0\0\0\0\0\0", 8));
  // The double -2.5 starts with C0 04 and goes on with zeros. Inverting every bit gives 3F FB and
  // then FF bytes, which sorts below the positive values.
  EXPECT_EQ(writer.format().cell(3, "-2.5"), "\x3F\xFB\xFF\xFF\xFF\xFF\xFF\xFF");
  // FOTO holds two binary bytes, and its cell must be empty with no warning.
  writer.addRecord({"Ação", "-7", "1", "2.5", "20000816172141310", "20240305", "T",
                    std::string(100, 'x') + " fim", "\x01\x02"});
  // CODIGO is blank here and 0 in the record "zero". The grid must show "" and "0", so unlike in
  // the FoxPro integers the two stay distinct.
  writer.addRecord({"", "", "2", "-1234.5", "", "", "", "", ""});
  writer.addRecord({"apagado", "1", "3", "1", "20000101", "20000101", "F", "x", ""}, true);
  // A timestamp at midnight shows the date alone, "01/01/0001".
  writer.addRecord({"zero", "0", "4", "0", "00010101000000", "19991231", "F", "ção", ""});
  // The last instant of 9999 has 999 ms, which are dropped; rounding up would carry it into the
  // next year.
  writer.addRecord(
      {"limites", "2147483647", "5", "-0.000001", "99991231235959999", "", "?", "", ""});
  writer.addRecord({"", "-2147483647", "6", "1E300", "20240229120000", "", "", "", ""});
  const std::string path = dir_.file("SETE.DBF");
  writer.save(path);
  const std::string bytes = writer.dbfBytes();
  EXPECT_EQ(bytes[0], '\x8C');
  EXPECT_EQ(bytes.substr(32, 9), std::string("DBWINUS0\0", 9));  // the language driver's name
  // The name has 29 letters and a closing zero byte; the first descriptor starts at byte 68.
  EXPECT_EQ(bytes.substr(68, 30), std::string("DESCRICAO_COMPLETA_DO_PRODUTO\0", 30));
  EXPECT_EQ(bytes.substr(68 + 32, 2), "C\x0C");  // type and width after a 32-byte name
  // Nine descriptors of 48 bytes take 432 bytes, so the list ends at byte 500.
  EXPECT_EQ(bytes[68 + 9 * 48], '\x0D');
  // With blocks of 64 bytes, the first memo begins at byte 64, in block 1.
  EXPECT_EQ(writer.memoBytes().substr(64, 4), std::string("\xFF\xFF\x08\x00", 4));

  Grid grid;
  const LoadResult result = carregar_dados_grid(grid, path, kBrazil);
  EXPECT_TRUE(result.warnings.empty());
  const std::vector<Row> rows{
      {"DESCRICAO_COMPLETA_DO_PRODUTO", "CODIGO", "SEQ", "PRECO", "QUANDO", "DATA", "ATIVO", "OBS",
       "FOTO"},
      {"Ação", "-7", "1", "2,5", "16/08/2000 17:21:41", "05/03/2024", "True",
       std::string(100, 'x') + " fim", ""},
      {"", "", "2", "-1234,5", "", "", "", "", ""},
      {"zero", "0", "4", "0", "01/01/0001", "31/12/1999", "False", "ção", ""},
      {"limites", "2147483647", "5", "-1E-6", "31/12/9999 23:59:59", "", "", "", ""},
      {"", "-2147483647", "6", "1E300", "29/02/2024 12:00:00", "", "", "", ""},
  };
  ASSERT_EQ(grid.rowCount(), static_cast<int>(rows.size()));
  for (int r = 0; r < grid.rowCount(); ++r) EXPECT_EQ(row(grid, r), rows[r]) << r;
  // Grid row 4 is "limites", the fourth record shown but the fifth in the file, because the
  // deleted one comes before it. Messages that cite a record need the number in the file.
  EXPECT_EQ(grid.sourceNumber(4), 5u);  // the deleted record still counts
}

// The page a dBase 7 header names by its language driver, and the page a .cpg file names.
TEST(DbfCodePages, DriverNamesAndCpgTexts) {
  using Lookup = const char* (*)(std::string_view);
  // Both functions take a text and return a page name or null, so one table of cases can drive the
  // two.
  const Lookup driver = dbfCodePageFromDriverName, cpg = codePageFromCpgText;
  struct Case {
    Lookup lookup;
    std::string text;
    const char* page;
  };
  // A driver name is matched without regard to case or to the zero bytes that pad it, and DB999XX0
  // shows that a well-formed name with an unknown number gives null. A .cpg text may have a byte
  // order mark, surrounding spaces and a prefix such as "ANSI", but other words after the number
  // make it unknown. It also accepts "latin1" and page 1253, which codePageFromName refuses.
  const Case cases[] = {
      {driver, std::string("DBWINUS0\0\0\0", 11), "CP1252"},
      {driver, "DBWINWE0", "CP1252"},
      {driver, "DB850PT0", "CP850"},
      {driver, "db437us0", "CP437"},
      {driver, "DB860PT0", "CP860"},
      {driver, "BLLT1DE0", "ISO-8859-1"},
      {driver, "DB936CN0", "CP936"},
      {driver, "", nullptr},
      {driver, "DB999XX0", nullptr},
      {driver, "ascii", nullptr},
      {cpg, "UTF-8", "UTF-8"},
      {cpg, "utf8\r\n", "UTF-8"},
      {cpg, "\xEF\xBB\xBFUTF-8", "UTF-8"},
      {cpg, "65001", "UTF-8"},
      {cpg, "1252", "CP1252"},
      {cpg, "ANSI 1252", "CP1252"},
      {cpg, " CP850 ", "CP850"},
      {cpg, "OEM 850", "CP850"},
      {cpg, "windows-1253", "CP1253"},
      {cpg, "88591", "ISO-8859-1"},
      {cpg, "ISO-8859-1", "ISO-8859-1"},
      {cpg, "latin1", "ISO-8859-1"},
      {cpg, "", nullptr},
      {cpg, "bobagem", nullptr},
      {cpg, "UTF-16", nullptr},
      {cpg, "1252 e mais", nullptr},
  };
  for (const Case& c : cases) {
    const char* found = c.lookup(c.text);
    EXPECT_EQ(found ? std::string(found) : "(nenhum)", c.page ? c.page : "(nenhum)") << c.text;
  }
}

// Visual FoxPro 9: varchar with its length in its last byte when _NullFlags says it is shorter,
// NULL, varbinary and blob, the other binary kinds, memos in blocks of 64 bytes.
TEST_F(DbfReaderTest, VisualFoxProNineTable) {
  tools::DbfOptions options;
  options.layout = tools::DbfLayout::VisualFoxPro;
  options.languageDriver = 0x03;
  options.memoBlockSize = 64;
  DbfWriter writer({{"NOME", 'V', 10, 0, true},
                    {"CODIGO", 'V', 4},
                    {"BIN", 'Q', 6},
                    {"BLOB", 'W'},
                    {"ID", 'I'},
                    {"PRECO", 'Y'},
                    {"QUANDO", 'T'},
                    {"MEDIDA", 'B'},
                    {"NOTA", 'M'},
                    {"QTD", 'N', 5, 0, true}},
                   options);
  // The writer's marker for NULL, which differs from an empty string: an empty value is stored as
  // blank or zero, while NULL also sets a bit in _NullFlags.
  const std::string null = tools::kDbfNull;
  // The bits of _NullFlags as Visual FoxPro sets them: a varchar's length bit, then its NULL
  // bit, field by field: (NULL, 0, NULL) in (V(10) NULL, I NULL, Q(10) NULL) is 00011011.
  DbfWriter bits({{"C", 'V', 10, 0, true}, {"I", 'I', 4, 0, true}, {"B", 'Q', 10, 0, true}},
                 options);
  bits.addRecord({null, "0", null});
  EXPECT_EQ(bits.dbfBytes()[bits.format().headerLength() + 1 + 10 + 4 + 10], '\x1B');

  // BIN and BLOB hold real bytes here, yet their cells must be empty. The binary value needs its
  // length stated because of the zero byte inside it.
  writer.addRecord({"Zé", "ABCD", std::string("\x01\x00\x02", 3), "bytes", "-7", "12.345",
                    "20000101130509", "2.5", "olá!", "3"});
  // NULL and blank give the same empty cell for NOME and QTD, whereas the blank ID, PRECO and
  // MEDIDA read as "0", having no blank form.
  writer.addRecord({null, "", "", "", "", "", "", "", "", null});
  // Ten characters fill NOME completely, so its last byte is text and not a length. Taking it for
  // one would damage the "9".
  writer.addRecord({"0123456789", "a b", "", "", "2147483647", "-0.5", "", "-1E-7", "", ""});
  // The spaces after "fim" stay because the varchar records its own length; the same text in a
  // character field would lose them. The memo of 2000 letters runs over many 64-byte blocks.
  writer.addRecord({"fim  ", "x", "", "", "", "", "", "", std::string(2000, 'm'), "42"});
  const std::string bytes = writer.dbfBytes();
  EXPECT_EQ(bytes[0], '\x32');
  fixtures::writeFile(dir_.file("nove.dbf"), bytes);
  fixtures::writeFile(dir_.file("nove.fpt"), writer.memoBytes());

  Grid grid;
  const LoadResult result = carregar_dados_grid(grid, dir_.file("nove.dbf"), kBrazil);
  EXPECT_TRUE(result.warnings.empty());
  const std::vector<Row> rows{
      {"NOME", "CODIGO", "BIN", "BLOB", "ID", "PRECO", "QUANDO", "MEDIDA", "NOTA", "QTD"},
      {"Zé", "ABCD", "", "", "-7", "12,345", "01/01/2000 13:05:09", "2,5", "olá!", "3"},
      {"", "", "", "", "0", "0", "", "0", "", ""},
      {"0123456789", "a b", "", "", "2147483647", "-0,5", "", "-1E-7", "", ""},
      {"fim  ", "x", "", "", "0", "0", "", "0", std::string(2000, 'm'), "42"},
  };
  ASSERT_EQ(grid.rowCount(), static_cast<int>(rows.size()));
  ASSERT_EQ(grid.colCount(), 10);  // _NullFlags is no column
  for (int r = 0; r < grid.rowCount(); ++r) EXPECT_EQ(row(grid, r), rows[r]) << r;

  // Without _NullFlags nothing tells a varchar's length: it reads as a character field.
  fixtures::writeFile(dir_.file("semflags.dbf"),
                      fixtures::rawDbf(0x32, 0x03, {{"V", 'V', 5}}, {" ab   ", " abcd\x02"}));
  // In the second record, the last byte is 0x02. Read as a length it would cut the text to "ab",
  // so the cell must keep all five bytes.
  const Grid bare = load(dir_.file("semflags.dbf"));
  EXPECT_EQ(bare.cell(0, 1), "ab");
  EXPECT_EQ(bare.cell(0, 2), "abcd\x02");
}

// dBase IV and later memo files have the block size their header gives, Borland's engine's
// 64 bytes among them; the header is block 0.
TEST_F(DbfReaderTest, MemoBlocksOfTheSizeTheirHeaderGives) {
  struct Case {
    tools::DbfLayout layout;
    unsigned blockSize;
  };
  // The sizes go below and above the usual 512, down to 32, so that a fixed block size in the
  // reader fails for at least one case of each dBase IV and FoxPro group.
  const Case cases[] = {{tools::DbfLayout::DBase4, 64},      {tools::DbfLayout::DBase4, 512},
                        {tools::DbfLayout::DBase4, 32},      {tools::DbfLayout::DBase4, 1024},
                        {tools::DbfLayout::DBase7, 64},      {tools::DbfLayout::VisualFoxPro, 64},
                        {tools::DbfLayout::VisualFoxPro, 32}};
  // The sizes test the block edges. With blocks of 64, the third memo needs 134 + 8 = 142 bytes
  // and so three blocks, and the last one, 56 + 8, fills one block exactly.
  const std::vector<std::string> memos{"primeiro", "", std::string(130, 'b') + " fim",
                                       "café com pão", std::string(64 - 8, 'c')};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.layout)) + "/" + std::to_string(c.blockSize));
    tools::DbfOptions options;
    options.layout = c.layout;
    options.memoBlockSize = c.blockSize;
    DbfWriter writer({{"COD", 'N', 2}, {"OBS", 'M'}}, options);
    for (std::size_t i = 0; i < memos.size(); ++i) writer.addRecord({std::to_string(i), memos[i]});
    const std::string path = dir_.file("blocos.dbf");
    writer.save(path);
    if (c.layout == tools::DbfLayout::DBase4) {
      // The first memo lies in block 1, right after the header.
      EXPECT_EQ(writer.memoBytes().substr(c.blockSize, 4), std::string("\xFF\xFF\x08\x00", 4));
    }
    Grid grid;
    const LoadResult result = carregar_dados_grid(grid, path, kBrazil);
    EXPECT_TRUE(result.warnings.empty());
    ASSERT_EQ(grid.rowCount(), static_cast<int>(memos.size()) + 1);
    for (std::size_t i = 0; i < memos.size(); ++i)
      EXPECT_EQ(grid.cell(1, static_cast<int>(i) + 1), memos[i]) << i;
    // Each round saves under the same table name, so removing the memo makes sure that the next
    // round can read only the one it wrote itself.
    std::filesystem::remove(writer.format().memoPath(path));
  }
}

// A .cpg beside the table names its code page, as the header byte does, for its memos too;
// a forced page stands over it, and a .cpg that names no known page is a warning.
TEST_F(DbfReaderTest, CodePageOfTheCpgFileBesideTheTable) {
  const std::string text = "AÇÃO ção";
  // Sets the page of the text and the driver byte independently, so the header can contradict the
  // bytes, as it must for the .cpg to make a difference.
  const auto table = [&](const char* page, unsigned char driver) {
    tools::DbfOptions options;
    options.languageDriver = driver;
    options.codePage = page;
    DbfWriter writer({{"NOME", 'C', 20}, {"OBS", 'M'}}, options);
    writer.addRecord({text, text + " memo"});
    return writer;
  };
  struct Case {
    const char* label;
    DbfWriter writer;
    std::string cpgName, cpg;
    std::string forced;
    std::string cell;  // the character field; the memo holds the same and " memo"
    bool warns = false;
  };
  // The UTF-8 bytes read as CP1252: Ç is C3 87, which shows as "Ã‡". Getting this text proves that
  // the header's page was used.
  const std::string utf8AsWindows = "AÃ‡ÃƒO Ã§Ã£o";
  // The order of precedence comes out case by case: a forced page beats the .cpg, the .cpg beats
  // the header, and the header decides when the .cpg is absent or names no known page. The .cpg is
  // found in several letter cases.
  const std::vector<Case> cases{
      {"UTF-8", table("UTF-8", 0x03), "T.cpg", "UTF-8\r\n", "", text},
      {"UTF-8 com BOM", table("UTF-8", 0x57), "t.CPG", "\xEF\xBB\xBFutf-8", "", text},
      {"UTF-8 sem .cpg", table("UTF-8", 0x03), "", "", "", utf8AsWindows},
      {"UTF-8 forçado", table("UTF-8", 0x02), "", "", "UTF-8", text},
      {"850 num cabeçalho de 1252", table("CP850", 0x03), "T.CPG", "OEM 850", "", text},
      {"forçado vence o .cpg", table("CP1252", 0x03), "T.CPG", "UTF-8", "CP1252", text},
      {"desconhecido", table("UTF-8", 0x03), "T.CPG", "bobagem\r\n", "", utf8AsWindows, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A folder for each case, because a .cpg left over from the case before would change the page
    // of the next one.
    fixtures::TempDir dir;
    c.writer.save(dir.file("T.DBF"));
    if (!c.cpgName.empty()) fixtures::writeFile(dir.file(c.cpgName), c.cpg);
    Grid grid;
    const LoadResult result =
        carregar_dados_grid(grid, dir.file("T.DBF"), kBrazil, LoadOptions{c.forced});
    EXPECT_EQ(grid.cell(0, 1), c.cell);
    EXPECT_EQ(grid.cell(1, 1), c.cell + " memo");
    // Stays empty unless the case warns, so an unexpected warning fails as well. The message
    // quotes the .cpg text without its line break.
    std::vector<std::string> warnings;
    if (c.warns)
      warnings.push_back("O arquivo '" + dir.file("T.CPG") +
                         "' não nomeia um código de página conhecido ('bobagem'); a tabela '" +
                         dir.file("T.DBF") + "' foi lida no código de página do seu cabeçalho.");
    EXPECT_EQ(result.warnings, warnings);
    // The header read alone names the fields in the same page.
    EXPECT_EQ(carregar_cabecalho(dir.file("T.DBF"), kBrazil, LoadOptions{c.forced}).cell(0, 0),
              "NOME");
  }
}

// A UTF-8 memo may take four bytes a character: one of a cell's full length loads whole.
TEST_F(DbfReaderTest, AUtf8MemoOfACellsLengthIsNotCut) {
  tools::DbfOptions options;
  options.codePage = "UTF-8";
  DbfWriter writer({{"OBS", 'M'}}, options);
  std::string longest;
  // The text reaches the character limit with three times as many bytes, so a limit applied to
  // bytes would cut it to about a third.
  for (std::size_t i = 0; i < kMaxCellCharacters; ++i) longest += "€";  // 3 bytes each
  writer.addRecord({longest});
  // One character over the limit: the cell is cut back to the longest text allowed, and the one
  // warning names the field and the record.
  writer.addRecord({longest + "a"});
  writer.save(dir_.file("LONGO.DBF"));
  fixtures::writeFile(dir_.file("LONGO.CPG"), "UTF-8");
  Grid grid;
  const LoadResult result = carregar_dados_grid(grid, dir_.file("LONGO.DBF"), kBrazil);
  EXPECT_EQ(grid.cell(0, 1), longest);
  EXPECT_EQ(grid.cell(0, 2), longest);
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_NE(result.warnings[0].find("tem um valor com mais de 32.767 caracteres (campo 'OBS' do "
                                    "registro 2)"),
            std::string::npos)
      << result.warnings[0];
}

// Calls readDbf directly, without files or folders, so no memo can be found by its name and the
// test has to supply it.
TEST(DbfReaderMemory, ReadsFromMemoryWithAGivenMemo) {
  DbfWriter writer({{"OBS", 'M'}, {"N", 'N', 2}});
  writer.addRecord({"em memória", "7"});
  const std::string table = writer.dbfBytes(), memo = writer.memoBytes();
  MemorySource tableSource(table, "x.dbf"), memoSource(memo, "x.dbt");
  DbfFiles files(tableSource);
  // Only the address is kept here, so memoSource must live until readDbf has returned.
  files.memo = &memoSource;
  ReadContext context(std::uint64_t{1} << 30);
  const Grid grid = readDbf(files, kBrazil, context);
  EXPECT_EQ(grid.cell(0, 1), "em memória");
  EXPECT_EQ(grid.cell(1, 1), "7");
  // There is no LoadResult on this path; warnings gather in the context that was passed in.
  EXPECT_TRUE(context.warnings.empty());
}

}  // namespace
}  // namespace exporta
