/*
 * Generates sample legacy tables and checks that they load, convert and refer to each other the
 * way the exports need. The SampleData fixture writes one set and loads it into grids keyed by
 * file name, which its tests share and only read, mostly through the small predicates and
 * RowCheck. Row 0 of a grid holds the field names, so loops over records start at 1. The tests
 * outside the fixture write sets of their own into fresh folders to check scaling, options, stable
 * bytes and a failed write, and remove those folders at the end.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "export/mapping/convert.h"
#include "export/mapping/text_helpers.h"
#include "platform/regional/regional_settings.h"
#include "source/grid.h"
#include "source/loader.h"
#include "tools/generator/sample_data.h"

namespace exporta {
namespace {

namespace fs = std::filesystem;

// Used both to load the grids and to parse their cells, so the two agree on the decimal comma and
// the date form.
const RegionalSettings kBr = RegionalSettings::brazilian();

// Changes ASCII letters only, whatever the locale: "falso" becomes "FALSO", while the bytes of an
// accented letter stay as they are.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Spaces, control characters and empty text all count as blank. The loop variable is unsigned so
// that bytes from 128 up, as in accented letters, compare as large values and count as text; a
// signed char would make them negative and blank.
bool blank(std::string_view text) {
  for (unsigned char c : text) {
    if (c > 32) return false;
  }
  return true;
}

// chars p..q counted from 1, as the exporters cut their keys.
std::string chars(std::string_view text, std::size_t p, std::size_t q) {
  // Takes the first q characters, then drops the first p - 1 of them. For "000123A" and 7..7 the
  // head is the whole text, the skipped part is "000123" and "A" remains. p must be at least 1,
  // because p - 1 is unsigned and would wrap.
  const std::string_view head = firstCharacters(text, q);
  const std::string_view skip = firstCharacters(head, p - 1);
  return std::string(head.substr(skip.size()));
}

// These predicates use the parsers that return an optional, so a bad cell becomes a failed
// expectation with its position instead of an exception that ends the test.
bool isInt(std::string_view text) { return tryParseInt(text).has_value(); }
bool isNum(std::string_view text) { return tryParseNum(text, kBr).has_value(); }
// Accepts empty text before parsing, which isInt does not do; text made of spaces still goes to
// the parser.
bool isIntegerField(std::string_view text) {
  return text.empty() || tryParseIntegerField(text).has_value();
}
bool isDate(std::string_view text) {
  return tryParseDateTime(text, kBr, currentYear()).has_value();
}

// A register name as its export stores it: upper-cased, cut to 50, cleaned.
std::string storedName(std::string_view name) {
  // The cut comes before the cleaning, so characters that cleaning changes or drops still count
  // towards the 50. Tests that look names up must build their sets through this function.
  return limpar_texto(firstCharacters(upper(name), 50));
}

std::string fileBytes(const std::string& path) {
  // Binary mode keeps line-end bytes untouched. A file that cannot be opened gives an empty string
  // and no error, so callers that compare two files check for emptiness first.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns an empty folder under the system's temporary directory. The process id keeps test
// processes that run side by side apart; within one process each name must be distinct, since a
// repeated name wipes the earlier folder. The caller removes it.
std::string freshFolder(const std::string& name) {
  const fs::path dir =
      fs::temp_directory_path() / ("exporta_sample_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

Grid load(const std::string& dir, const std::string& file) {
  Grid grid;
  carregar_dados_grid(grid, dir + "/" + file, kBr);
  return grid;
}

// One generated set shared by the suite: 150 rows, seed 7.
class SampleData : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so generating and loading the tables is paid for
  // once. The tests must therefore leave both the folder and the grids unchanged.
  static void SetUpTestSuite() {
    dir_ = freshFolder("suite");
    tools::writeSampleData(dir_, kRows, kSeed);
    for (const auto& file : tools::sampleFileNames()) grids_[file] = load(dir_, file);
  }
  // The statics outlive the suite, so the grids are released here and not at program exit.
  static void TearDownTestSuite() {
    grids_.clear();
    fs::remove_all(dir_);
  }
  // at() throws for a name outside the generated set, where operator[] would add an empty grid and
  // let loops over its records pass without checking anything.
  static const Grid& grid(const std::string& file) { return grids_.at(file); }

  // Several bounds below are derived from this number, such as "more than kRows / 2", so a change
  // here moves them too.
  static constexpr int kRows = 150;
  static constexpr std::uint64_t kSeed = 7;
  static inline std::string dir_;
  static inline std::map<std::string, Grid> grids_;
};

TEST_F(SampleData, WritesTheThirteenLegacyFilesUnderTheirOwnNames) {
  const std::vector<std::string> expected = {
      "ESTOQUE.DBF",  "GRUPO.DBF",    "FORNECED.DBF", "CLIENTES.DBF", "TRANSPOR.DBF",
      "formpgto.DBF", "pafregr5.DBF", "compras.DBF",  "itens002.DBF", "vendas.DBF",
      "nfe.DBF",      "itens001.DBF", "pagar.DBF"};
  // Comparing as sets ignores the order of the names but still fails on a missing or an extra one.
  EXPECT_EQ(
      std::set<std::string>(expected.begin(), expected.end()),
      std::set<std::string>(tools::sampleFileNames().begin(), tools::sampleFileNames().end()));
  for (const auto& file : expected) {
    EXPECT_TRUE(fs::exists(dir_ + "/" + file)) << file;
    // One row would be the field names alone, so this asks for at least one record.
    EXPECT_GT(grid(file).rowCount(), 1) << file;
  }
}

// The exporters address legacy fields by position only.
TEST_F(SampleData, EveryColumnAnExporterReadsIsAtItsPosition) {
  struct Column {
    const char* file;
    int col;
    const char* name;
  };
  // Positions count from 0. A field inserted or removed in a generated table shifts the ones after
  // it, and the entries here then fail by name.
  const Column columns[] = {{"ESTOQUE.DBF", 0, "CODIGO"},
                            {"ESTOQUE.DBF", 1, "REFERENCIA"},
                            {"ESTOQUE.DBF", 2, "DESCRICAO"},
                            {"ESTOQUE.DBF", 3, "GRUPO"},
                            {"ESTOQUE.DBF", 4, "FORNEC"},
                            {"ESTOQUE.DBF", 6, "UNIDADE"},
                            {"ESTOQUE.DBF", 7, "PRECO"},
                            {"ESTOQUE.DBF", 9, "CUSTO"},
                            {"ESTOQUE.DBF", 10, "CUSTOMEDIO"},
                            {"ESTOQUE.DBF", 12, "SALDO"},
                            {"ESTOQUE.DBF", 21, "TRIBUTO"},
                            {"ESTOQUE.DBF", 22, "ICMS"},
                            {"ESTOQUE.DBF", 31, "INATIVO"},
                            {"ESTOQUE.DBF", 38, "CLASFISCAL"},
                            {"GRUPO.DBF", 0, "DESCRICAO"},
                            {"FORNECED.DBF", 0, "NOME"},
                            {"FORNECED.DBF", 1, "FANTASIA"},
                            {"FORNECED.DBF", 3, "INSCEST"},
                            {"FORNECED.DBF", 5, "CGC"},
                            {"FORNECED.DBF", 7, "ENDERECO"},
                            {"FORNECED.DBF", 8, "NUMERO"},
                            {"FORNECED.DBF", 10, "BAIRRO"},
                            {"FORNECED.DBF", 13, "CEP"},
                            {"FORNECED.DBF", 14, "FONE"},
                            {"FORNECED.DBF", 15, "FAX"},
                            {"FORNECED.DBF", 17, "EMAIL"},
                            {"FORNECED.DBF", 22, "INATIVO"},
                            {"CLIENTES.DBF", 0, "NOME"},
                            {"CLIENTES.DBF", 1, "APELIDO"},
                            {"CLIENTES.DBF", 3, "RG"},
                            {"CLIENTES.DBF", 5, "CPF"},
                            {"CLIENTES.DBF", 7, "ENDERECO"},
                            {"CLIENTES.DBF", 8, "NUMERO"},
                            {"CLIENTES.DBF", 10, "BAIRRO"},
                            {"CLIENTES.DBF", 13, "CEP"},
                            {"CLIENTES.DBF", 14, "FONE"},
                            {"CLIENTES.DBF", 15, "FAX"},
                            {"CLIENTES.DBF", 16, "EMAIL"},
                            {"CLIENTES.DBF", 22, "PAI"},
                            {"CLIENTES.DBF", 23, "MAE"},
                            {"CLIENTES.DBF", 24, "CONJUGE"},
                            {"CLIENTES.DBF", 26, "PROFISSAO"},
                            {"CLIENTES.DBF", 28, "NASCIMENTO"},
                            {"CLIENTES.DBF", 29, "DATACAD"},
                            {"CLIENTES.DBF", 42, "INATIVO"},
                            {"TRANSPOR.DBF", 0, "NOME"},
                            {"TRANSPOR.DBF", 1, "PLACA"},
                            {"TRANSPOR.DBF", 2, "ENDERECO"},
                            {"TRANSPOR.DBF", 3, "BAIRRO"},
                            {"TRANSPOR.DBF", 5, "CGC"},
                            {"TRANSPOR.DBF", 6, "INSCEST"},
                            {"TRANSPOR.DBF", 7, "FONE"},
                            {"TRANSPOR.DBF", 8, "NUMERO"},
                            {"TRANSPOR.DBF", 9, "EMAIL"},
                            {"formpgto.DBF", 0, "DATA"},
                            {"formpgto.DBF", 3, "COO"},
                            {"formpgto.DBF", 4, "FORMA"},
                            {"formpgto.DBF", 12, "CANCELADO"},
                            {"formpgto.DBF", 17, "DESCONTO"},
                            {"formpgto.DBF", 19, "JURO"},
                            {"formpgto.DBF", 21, "TOTAL"},
                            {"formpgto.DBF", 24, "CLIENTE"},
                            {"pafregr5.DBF", 0, "DATA"},
                            {"pafregr5.DBF", 5, "COO"},
                            {"pafregr5.DBF", 8, "CODIGO"},
                            {"pafregr5.DBF", 9, "DESCRICAO"},
                            {"pafregr5.DBF", 10, "QUANTIDADE"},
                            {"pafregr5.DBF", 11, "UNIDADE"},
                            {"pafregr5.DBF", 12, "VALORUNIT"},
                            {"pafregr5.DBF", 13, "DESCONTO"},
                            {"pafregr5.DBF", 15, "TOTAL"},
                            {"pafregr5.DBF", 17, "CANCELADO"},
                            {"compras.DBF", 0, "NOTA"},
                            {"compras.DBF", 1, "SERIE"},
                            {"compras.DBF", 4, "FORNECEDOR"},
                            {"compras.DBF", 6, "EMISSAO"},
                            {"compras.DBF", 7, "FRETE"},
                            {"compras.DBF", 9, "DESPESAS"},
                            {"compras.DBF", 13, "TRANSPORT"},
                            {"compras.DBF", 16, "ENTRADA"},
                            {"compras.DBF", 18, "BASEICMS"},
                            {"compras.DBF", 19, "VALORICMS"},
                            {"compras.DBF", 20, "VALORST"},
                            {"compras.DBF", 21, "BASEST"},
                            {"compras.DBF", 25, "VALORIPI"},
                            {"compras.DBF", 26, "TOTALNOTA"},
                            {"compras.DBF", 27, "TOTALPROD"},
                            {"compras.DBF", 39, "DESCONTO"},
                            {"itens002.DBF", 0, "NOTA"},
                            {"itens002.DBF", 2, "CODIGO"},
                            {"itens002.DBF", 5, "IPI"},
                            {"itens002.DBF", 6, "ICMS"},
                            {"itens002.DBF", 9, "QUANTIDADE"},
                            {"itens002.DBF", 10, "VALORUNIT"},
                            {"itens002.DBF", 11, "TOTAL"},
                            {"itens002.DBF", 13, "PRECOCOMP"},
                            {"itens002.DBF", 17, "DESCONTO"},
                            {"itens002.DBF", 26, "BASEST"},
                            {"itens002.DBF", 28, "VALORST"},
                            {"vendas.DBF", 0, "NOTA"},
                            {"vendas.DBF", 3, "CLIENTE"},
                            {"vendas.DBF", 5, "EMISSAO"},
                            {"vendas.DBF", 6, "FRETE"},
                            {"vendas.DBF", 7, "SEGURO"},
                            {"vendas.DBF", 8, "DESPESAS"},
                            {"vendas.DBF", 9, "VOLUMES"},
                            {"vendas.DBF", 10, "ESPECIE"},
                            {"vendas.DBF", 11, "MARCA"},
                            {"vendas.DBF", 12, "TRANSPORT"},
                            {"vendas.DBF", 15, "SAIDA"},
                            {"vendas.DBF", 17, "BASEICMS"},
                            {"vendas.DBF", 19, "VALORICMS"},
                            {"vendas.DBF", 20, "VALORST"},
                            {"vendas.DBF", 21, "BASEST"},
                            {"vendas.DBF", 24, "VALORIPI"},
                            {"vendas.DBF", 25, "TOTALNOTA"},
                            {"vendas.DBF", 26, "TOTALPROD"},
                            {"vendas.DBF", 27, "OBS"},
                            {"vendas.DBF", 32, "TIPO"},
                            {"nfe.DBF", 0, "NOTA"},
                            {"nfe.DBF", 1, "SERIE"},
                            {"nfe.DBF", 5, "RECIBO"},
                            {"nfe.DBF", 6, "PROTOCOLO"},
                            {"nfe.DBF", 7, "CHAVE"},
                            {"itens001.DBF", 0, "NOTA"},
                            {"itens001.DBF", 1, "CODIGO"},
                            {"itens001.DBF", 2, "DESCRICAO"},
                            {"itens001.DBF", 4, "IPI"},
                            {"itens001.DBF", 5, "ICMS"},
                            {"itens001.DBF", 7, "UNIDADE"},
                            {"itens001.DBF", 8, "QUANTIDADE"},
                            {"itens001.DBF", 9, "VALORUNIT"},
                            {"itens001.DBF", 10, "TOTAL"},
                            {"itens001.DBF", 12, "CUSTO"},
                            {"itens001.DBF", 25, "SITUACAO"},
                            {"itens001.DBF", 27, "ALIQST"},
                            {"itens001.DBF", 29, "BASEST"},
                            {"itens001.DBF", 31, "VALORST"},
                            {"pagar.DBF", 0, "REFERENCIA"},
                            {"pagar.DBF", 2, "DOCUMENTO"},
                            {"pagar.DBF", 3, "FORNECEDOR"},
                            {"pagar.DBF", 4, "EMISSAO"},
                            {"pagar.DBF", 5, "VENCIMENTO"},
                            {"pagar.DBF", 6, "VALOR"},
                            {"pagar.DBF", 7, "PAGAMENTO"},
                            {"pagar.DBF", 8, "VALORPAGO"}};
  // cell() takes the column first and the row second; row 0 is where the loader leaves the field
  // names.
  for (const auto& c : columns) {
    EXPECT_EQ(grid(c.file).cell(c.col, 0), c.name) << c.file << " col " << c.col;
  }
}

// Checks a cell of every row that passes an export's key test.
class RowCheck {
 public:
  // Keeps a reference to the grid and the bare file name pointer, so both must outlive the
  // checker. The name serves only the failure text.
  RowCheck(const Grid& grid, const char* file) : grid_(grid), file_(file) {}

  // Tests the given columns in each record that passes the key test, or in all records when none
  // is set. It uses EXPECT, so one run reports every bad cell. It returns a const reference while
  // when() is not const, so in a chain when() has to come before the first each().
  template <class Pred>
  const RowCheck& each(const std::vector<int>& cols, Pred ok, const char* what) const {
    for (int row = 1; row < grid_.rowCount(); ++row) {
      if (keyTest_ && !keyTest_(row)) continue;
      for (int col : cols) {
        EXPECT_TRUE(ok(grid_.cell(col, row))) << file_ << " row " << row << " col " << col << " '"
                                              << grid_.cell(col, row) << "' is not " << what;
      }
    }
    return *this;
  }
  // Replaces the earlier key test and does not combine with it. The new test stays in force for
  // later each() calls on the same object.
  RowCheck& when(std::function<bool(int)> keyTest) {
    keyTest_ = std::move(keyTest);
    return *this;
  }

 private:
  const Grid& grid_;
  const char* file_;
  std::function<bool(int)> keyTest_;
};

const auto kInt = [](std::string_view t) { return isInt(t); };
const auto kNum = [](std::string_view t) { return isNum(t); };
// For optional cells: blank passes, but text that is there and is not a number still fails.
const auto kNumOrBlank = [](std::string_view t) { return blank(t) || isNum(t); };

// Looks at the product codes by hand, because uniqueness and the count of odd codes span rows, and
// leaves the plain number columns to RowCheck.
TEST_F(SampleData, ProductsConvertAndNeverStopForAWarning) {
  const Grid& g = grid("ESTOQUE.DBF");
  EXPECT_EQ(g.rowCount(), kRows + 1);  // one record per row, blank codes included
  std::set<std::int32_t> codes;
  int blankCodes = 0, leadingBlanks = 0;
  for (int row = 1; row < g.rowCount(); ++row) {
    const std::string_view code = g.cell(0, row);
    if (blank(code)) {
      // A record without a code is legal in the data and is only counted; its other cells are not
      // checked in this loop.
      ++blankCodes;
      continue;
    }
    const auto value = tryParseInt(code);
    // ASSERT and not EXPECT, because the next line dereferences the value.
    ASSERT_TRUE(value) << "row " << row << " code '" << code << "'";
    // insert() reports false when the number is already in the set. Parsed values are compared, so
    // " 12" and "12" would count as a repeat.
    EXPECT_TRUE(codes.insert(*value).second) << "code " << *value << " repeats";
    // Adds 1 when true. front() is valid here because blank codes, the empty one included, have
    // already been skipped.
    leadingBlanks += code.front() == ' ';
    // Upper-casing first lets "fff" pass as "FFF"; anything other than these two codes or a blank
    // fails.
    const std::string icms = upper(firstCharacters(g.cell(22, row), 3));
    EXPECT_TRUE(blank(icms) || icms == "017" || icms == "FFF") << "row " << row << " " << icms;
  }
  // With 150 rows the bound is 135, so at least 136 different codes are needed and blank codes
  // must stay rare.
  EXPECT_GT(codes.size(), kRows * 9 / 10);
  // Asks for at least one irregular code of either kind; otherwise the handling of blanks would
  // never be exercised by this data.
  EXPECT_GT(blankCodes + leadingBlanks, 0);
  // The same test as the loop above: number cells matter only in records that have a code.
  RowCheck(g, "ESTOQUE.DBF")
      .when([&](int row) { return !blank(g.cell(0, row)); })
      .each({7, 9, 10, 12}, kNum, "a number");

  // Numbers come with the decimal comma: some prices have cents.
  bool comma = false;
  for (int row = 1; row < g.rowCount(); ++row)
    comma = comma || g.cell(7, row).find(',') != std::string_view::npos;
  EXPECT_TRUE(comma);
}

// The demo and `exporta-cli tudo` run every rule of the register exports on this data.
TEST_F(SampleData, RegisterFilesCarryEveryCaseOfTheirRules) {
  // One column and the values it must show at least once. needed is a lower limit: other values in
  // the column are not an error.
  struct Cases {
    const char* file;
    int col;
    std::function<std::string(std::string_view)> seenAs;  // the text the rule compares
    std::set<std::string> needed;
  };
  // Leading spaces are kept, so " PC" and "PC" are separate cases, while lower case is folded
  // away.
  const auto first3 = [](std::string_view t) { return upper(firstCharacters(t, 3)); };
  // No folding here, so "FALSO" and "falso" must each appear in the data.
  const auto raw = [](std::string_view t) { return std::string(t); };
  // Sorts an address by length in characters, not bytes: 45 characters are "long", 44 are "short".
  const auto longAddress = [](std::string_view t) {
    return std::string(characterCount(t) >= 45 ? "long" : t.empty() ? "empty" : "short");
  };
  // A date as dd/mm/yyyy takes exactly 10 bytes, so anything longer carries a time.
  const auto withTime = [](std::string_view t) {
    return std::string(t.size() > 10 ? "date and time" : t.empty() ? "empty" : "date");
  };
  // The apostrophe is tested first, so a name with both marks counts as "apostrophe" only and
  // another name has to supply the cedilla.
  const auto quoted = [](std::string_view t) {
    return std::string(t.find('\'') != std::string_view::npos  ? "apostrophe"
                       : t.find("Ç") != std::string_view::npos ? "cedilla"
                                                               : "plain");
  };
  // The units are compared after first3, so a longer text such as "UNID" satisfies "UNI". "ºPC" is
  // three characters but four bytes in UTF-8, so it is seen whole only when the cut counts
  // characters. The carrier address asks for no empty case.
  const Cases cases[] = {
      {"ESTOQUE.DBF",
       6,
       first3,
       {"PC", "PC.", "PE", "POC", "ºPC", "CJ", "KIT", "MTS", "MT", "PR", "PAR", "169", "", " PC",
        "UNI", "M"}},
      {"ESTOQUE.DBF", 21, first3, {"F", "60", "060", "000", "00", ""}},
      {"ESTOQUE.DBF", 22, raw, {"017", "FFF", "fff", ""}},
      {"ESTOQUE.DBF", 31, raw, {"FALSO", "falso", "VERDADEIRO", ""}},
      {"FORNECED.DBF", 22, raw, {"FALSO", "falso", "VERDADEIRO", ""}},
      {"CLIENTES.DBF", 42, raw, {"FALSO", "falso", "VERDADEIRO", ""}},
      {"FORNECED.DBF", 7, longAddress, {"long", "short", "empty"}},
      {"CLIENTES.DBF", 7, longAddress, {"long", "short", "empty"}},
      {"TRANSPOR.DBF", 2, longAddress, {"long", "short"}},
      {"CLIENTES.DBF", 29, withTime, {"date and time", "date", "empty"}},
      {"CLIENTES.DBF", 28, withTime, {"date", "empty"}},
      {"FORNECED.DBF", 0, quoted, {"apostrophe", "cedilla"}},
      {"CLIENTES.DBF", 0, quoted, {"apostrophe", "cedilla"}},
  };
  for (const Cases& c : cases) {
    const Grid& g = grid(c.file);
    std::set<std::string> seen;
    // Gathers the distinct forms over all records first, so each missing form is reported once and
    // not once per row.
    for (int row = 1; row < g.rowCount(); ++row) seen.insert(c.seenAs(g.cell(c.col, row)));
    for (const std::string& needed : c.needed)
      EXPECT_TRUE(seen.count(needed)) << c.file << " col " << c.col << " has no '" << needed << "'";
  }
}

// Checks the written form of dates as well as their value, since some exports cut the year out by
// position.
TEST_F(SampleData, DatesArriveInTheFormTheExportersCut) {
  // The time group is optional, and regex_match has to cover the whole cell, so stray text before
  // or after the date fails.
  const std::regex textDate(R"(\d\d/\d\d/\d{4}( \d\d:\d\d:\d\d)?)");
  struct DateColumn {
    const char* file;
    int col;
    bool required;  // the exporter stops on an empty cell
    bool textForm;  // read with chars 7..10 as the year
  };
  // Only the two coupon tables forbid empty dates. The purchase dates may be empty, but when
  // filled they must allow the year to be cut.
  const DateColumn columns[] = {
      {"formpgto.DBF", 0, true, true},    {"pafregr5.DBF", 0, true, true},
      {"compras.DBF", 6, false, true},    {"compras.DBF", 16, false, true},
      {"CLIENTES.DBF", 28, false, false}, {"CLIENTES.DBF", 29, false, false},
      {"vendas.DBF", 5, false, false},    {"vendas.DBF", 15, false, false},
      {"pagar.DBF", 4, false, false},     {"pagar.DBF", 5, false, false},
      {"pagar.DBF", 7, false, false}};
  for (const auto& c : columns) {
    const Grid& g = grid(c.file);
    int filled = 0;
    for (int row = 1; row < g.rowCount(); ++row) {
      const std::string text(g.cell(c.col, row));
      // Only a truly empty cell is let through; a cell of spaces goes on to the pattern and fails
      // there.
      if (text.empty()) {
        EXPECT_FALSE(c.required) << c.file << " row " << row;
        continue;
      }
      ++filled;
      EXPECT_TRUE(std::regex_match(text, textDate)) << c.file << " row " << row << " " << text;
      // The pattern alone would accept 99/99/2020, so the first 10 characters are also parsed as a
      // date, without the time.
      EXPECT_TRUE(isDate(firstCharacters(text, 10))) << c.file << " row " << row << " " << text;
      if (c.textForm) {
        // For "05/03/2021" characters 7 to 10 are "2021".
        EXPECT_TRUE(isInt(chars(text, 7, 10))) << c.file << " row " << row;
      }
    }
    // Empty cells are skipped above, so without this a column with no dates at all would pass.
    EXPECT_GT(filled, 0) << c.file << " col " << c.col;
  }
}

// Each block first sets the key test that decides whether a row counts, then checks the cells that
// are parsed for such rows. Cells in rows that fail the key test may hold anything.
TEST_F(SampleData, DocumentCellsParseWhereTheExportersParseThem) {
  const Grid& pay = grid("formpgto.DBF");
  // Only cash payments with a coupon number count here. The form of payment is compared in upper
  // case, so its spelling in the data may vary.
  RowCheck(pay, "formpgto.DBF")
      .when([&](int r) { return upper(pay.cell(4, r)) == "DINHEIRO" && !blank(pay.cell(3, r)); })
      .each({3}, kInt, "an integer")
      .each({19, 21}, kNum, "a number");
  // A fresh checker without a key test, so the discount column is checked in all records, cash or
  // not.
  RowCheck(pay, "formpgto.DBF").each({17}, kNumOrBlank, "a number or blank");

  const Grid& cit = grid("pafregr5.DBF");
  // Column 17 marks cancelled items; rows with "N" or "n" are the ones whose numbers must parse.
  RowCheck(cit, "pafregr5.DBF")
      .when([&](int r) { return upper(cit.cell(17, r)) == "N"; })
      .each({5, 8}, kInt, "an integer")
      .each({10, 12, 13, 15}, kNum, "a number");

  const Grid& pur = grid("compras.DBF");
  // Kept as a named object because the loop below sets other key tests on it and reuses its grid
  // and file name.
  RowCheck purchases(pur, "compras.DBF");
  // A row counts when it names a supplier. Only the first 10 characters of the series are parsed,
  // so a longer cell is judged by that part alone.
  purchases.when([&](int r) { return !blank(pur.cell(4, r)); })
      .each(
          {1}, [](std::string_view t) { return isIntegerField(firstCharacters(t, 10)); },
          "an integer or empty")
      .each(
          {0}, [](std::string_view t) { return blank(t) || isInt(t); }, "an integer or blank")
      .each({7, 9, 18, 19, 20, 21, 25, 26, 27, 39}, kNumOrBlank, "a number or blank");
  // Pairs of a tax value and its base. For 19 and 18, a row with a filled ICMS value must also
  // have a base that is a number, while a row with a blank value is left alone.
  for (const auto& [value, base] : std::vector<std::pair<int, int>>{{19, 18}, {20, 21}, {25, 27}}) {
    // when() replaces the supplier test set earlier, so the lambda repeats it. value = value makes
    // a copy, because a structured binding cannot be captured directly before C++20.
    purchases
        .when([&, value = value](int r) {
          return !blank(pur.cell(4, r)) && !blank(pur.cell(value, r));
        })
        .each({base}, kNum, "a base beside its value");
  }

  // An item counts only when it has both a note number and a product code.
  const Grid& pit = grid("itens002.DBF");
  RowCheck(pit, "itens002.DBF")
      .when([&](int r) { return !blank(pit.cell(0, r)) && !blank(pit.cell(2, r)); })
      .each({2}, kInt, "an integer")
      .each({9, 10, 11}, kNum, "a number")
      .each({5, 6, 13, 17, 26}, kNumOrBlank, "a number or blank");
  // Here the direction is reversed from the purchases: a filled base in column 26 requires a
  // number in column 28.
  RowCheck(pit, "itens002.DBF")
      .when([&](int r) {
        return !blank(pit.cell(0, r)) && !blank(pit.cell(2, r)) && !blank(pit.cell(26, r));
      })
      .each({28}, kNum, "a substitution value beside its base");

  const Grid& sal = grid("vendas.DBF");
  RowCheck sales(sal, "vendas.DBF");
  // A sale counts when its total in column 25 is filled.
  sales.when([&](int r) { return !blank(sal.cell(25, r)); })
      .each(
          {0},
          [](std::string_view t) {
            // size() counts bytes, so this asks for seven characters of one byte each and rejects
            // a shorter key. Then "0001231" splits into number "000123" and series "1".
            return firstCharacters(t, 7).size() == 7 && isIntegerField(firstCharacters(t, 6)) &&
                   isIntegerField(chars(t, 7, 7));
          },
          "a 7-character number and series")
      .each({6, 7, 8, 9, 25, 26}, kNum, "a number")
      .each({17, 19, 20, 21, 24}, kNumOrBlank, "a number or blank");
  // The first column of each pair decides and the second must follow: a filled base in 17 needs a
  // value in 19, and a filled base in 21 needs a value in 20.
  for (const auto& [test, other] : std::vector<std::pair<int, int>>{{17, 19}, {21, 20}}) {
    sales
        .when([&, test = test](int r) {
          return !blank(sal.cell(25, r)) && !blank(sal.cell(test, r));
        })
        .each({other}, kNum, "the other half of its tax block");
  }

  const Grid& nfe = grid("nfe.DBF");
  // Records without an access key or without a series are left out; in the others both the number
  // and the series must parse.
  RowCheck(nfe, "nfe.DBF")
      .when([&](int r) { return !blank(nfe.cell(7, r)) && !blank(nfe.cell(1, r)); })
      .each({0}, kInt, "an integer")
      .each(
          {1}, [](std::string_view t) { return isIntegerField(t); }, "a series number");

  const Grid& sit = grid("itens001.DBF");
  // Column 25, the tax situation, decides whether a sales item counts.
  RowCheck(sit, "itens001.DBF")
      .when([&](int r) { return !blank(sit.cell(25, r)); })
      .each({1}, kInt, "an integer")
      .each({8, 9, 10, 12}, kNum, "a number")
      .each({4, 5, 27}, kNumOrBlank, "a number or blank");
  // A filled rate in column 27 requires both the base and the value as numbers; items without a
  // rate may leave them blank.
  RowCheck(sit, "itens001.DBF")
      .when([&](int r) { return !blank(sit.cell(25, r)) && !blank(sit.cell(27, r)); })
      .each({29, 31}, kNum, "a substitution figure beside its rate");

  const Grid& pag = grid("pagar.DBF");
  // A payable counts when it has both a document and a supplier name. Its amount and its paid
  // amount are checked without the allowance for blanks used elsewhere.
  RowCheck(pag, "pagar.DBF")
      .when([&](int r) { return !blank(pag.cell(2, r)) && !blank(pag.cell(3, r)); })
      .each({6, 8}, kNum, "a number");
}

// The invoice number and installment of a payable's document cell.
std::pair<std::string, std::string> documentParts(std::string_view document) {
  // Seven characters are six of number and one of installment: "000123A" gives "000123" and "A".
  if (characterCount(document) == 7) return {chars(document, 1, 6), chars(document, 7, 7)};
  // Any other length is read as having one extra character in front, which is dropped: "X000123A"
  // also gives "000123" and "A".
  return {chars(document, 2, 7), chars(document, 8, 8)};
}

// Builds sets of the keys that the parent tables hold, then looks up each child row in them. The
// key tests for skipping rows match those of the cell checks, so only rows that count there must
// have a parent.
TEST_F(SampleData, DocumentsReferToRowsTheOtherFilesHold) {
  // Coupons by year and number; items of every coupon, cash or not.
  const Grid& pay = grid("formpgto.DBF");
  // The year is part of the key, so a coupon number may come back in another year. Numbers are
  // kept as text, so both tables have to write them the same way, leading zeros included.
  std::set<std::pair<std::string, std::string>> coupons;
  for (int r = 1; r < pay.rowCount(); ++r) {
    coupons.emplace(chars(pay.cell(0, r), 7, 10), std::string(pay.cell(3, r)));
  }
  const Grid& cit = grid("pafregr5.DBF");
  for (int r = 1; r < cit.rowCount(); ++r) {
    EXPECT_TRUE(coupons.count({chars(cit.cell(0, r), 7, 10), std::string(cit.cell(5, r))}))
        << "pafregr5 row " << r;
  }

  // Purchase invoices that the purchases export writes, by legacy number.
  const Grid& pur = grid("compras.DBF");
  // Parsed numbers, unlike the coupons, so "000123" in one table and "123" in another would still
  // match.
  std::set<std::int32_t> purchases;
  for (int r = 1; r < pur.rowCount(); ++r) {
    // A purchase without a supplier or a number is left out, and an item or payable that pointed
    // to it would fail below.
    if (!blank(pur.cell(4, r)) && !blank(pur.cell(0, r)))
      purchases.insert(parseInt(pur.cell(0, r)));
  }
  const Grid& pit = grid("itens002.DBF");
  for (int r = 1; r < pit.rowCount(); ++r) {
    if (blank(pit.cell(0, r)) || blank(pit.cell(2, r))) continue;
    EXPECT_TRUE(purchases.count(parseInt(pit.cell(0, r)))) << "itens002 row " << r;
  }

  // Suppliers as their export stores them; the payables lookup tries the whole name, then 12.
  std::set<std::string> suppliers, supplierPrefixes;
  const Grid& sup = grid("FORNECED.DBF");
  for (int r = 1; r < sup.rowCount(); ++r) {
    if (blank(sup.cell(0, r))) continue;
    suppliers.insert(storedName(sup.cell(0, r)));
    // The prefix is cut from the stored form, after upper-casing and cleaning, because that is the
    // text a lookup compares with.
    supplierPrefixes.insert(std::string(firstCharacters(storedName(sup.cell(0, r)), 12)));
  }
  const Grid& pag = grid("pagar.DBF");
  int payables = 0;
  for (int r = 1; r < pag.rowCount(); ++r) {
    if (blank(pag.cell(2, r)) || blank(pag.cell(3, r))) continue;
    ++payables;
    const auto [number, installment] = documentParts(pag.cell(2, r));
    // The number is dereferenced on the next line, so a bad one has to end the test here.
    ASSERT_TRUE(tryParseIntegerField(number)) << "pagar row " << r;
    EXPECT_TRUE(purchases.count(*tryParseIntegerField(number))) << "pagar row " << r;
    // Installments A to E stand for 1 to 5, and anything else is kept and must already be an
    // integer: document "000123C" gives 3, "0001232" gives 2.
    const std::string seq = installment == "A"   ? "1"
                            : installment == "B" ? "2"
                            : installment == "C" ? "3"
                            : installment == "D" ? "4"
                            : installment == "E" ? "5"
                                                 : installment;
    EXPECT_TRUE(isInt(seq)) << "pagar row " << r;
    // Cut at 80 where the stored name is cut at 50, so a much longer name no longer equals its
    // stored form. The 12-character prefix is then what finds the supplier.
    const std::string name = upper(limpar_texto(firstCharacters(pag.cell(3, r), 80)));
    EXPECT_TRUE(suppliers.count(name) ||
                supplierPrefixes.count(std::string(firstCharacters(name, 12))))
        << "pagar row " << r << " " << pag.cell(3, r);
  }
  // Guards against a pass with hardly any rows left after the skips: more than 75 payables must
  // have been checked.
  EXPECT_GT(payables, kRows / 2);

  // Sales invoices written by the invoice pass, by number and series.
  const Grid& sal = grid("vendas.DBF");
  // Two views of the same invoices: number and series as integers for the electronic invoice
  // records, and the raw key text for the items.
  std::set<std::pair<std::int32_t, std::int32_t>> invoices;
  std::set<std::string> keys;
  for (int r = 1; r < sal.rowCount(); ++r) {
    if (blank(sal.cell(25, r))) continue;
    const std::string key(sal.cell(0, r));
    // Key "0001231" becomes the pair 123 and 1. emplace() reports false when the pair is already
    // there, so two different spellings of one invoice also count as a repeat.
    EXPECT_TRUE(invoices
                    .emplace(*tryParseIntegerField(chars(key, 1, 6)),
                             *tryParseIntegerField(chars(key, 7, 7)))
                    .second)
        << "invoice " << key << " repeats";
    keys.insert(key);
  }
  const Grid& sit = grid("itens001.DBF");
  for (int r = 1; r < sit.rowCount(); ++r) {
    if (!blank(sit.cell(25, r))) {
      // The whole key text is compared, so an item has to carry the series digit and the same
      // zeros as its invoice.
      EXPECT_TRUE(keys.count(std::string(sit.cell(0, r)))) << "itens001 row " << r;
    }
  }
  const Grid& nfe = grid("nfe.DBF");
  int considered = 0, found = 0;
  for (int r = 1; r < nfe.rowCount(); ++r) {
    if (blank(nfe.cell(7, r)) || blank(nfe.cell(1, r))) continue;
    ++considered;
    // Adds 1 when the pair is held. A miss is not a failure by itself, since the totals below
    // allow for some.
    found += invoices.count({parseInt(nfe.cell(0, r)), *tryParseIntegerField(nfe.cell(1, r))}) > 0;
  }
  EXPECT_GT(considered, kRows / 2);
  // At least nine in ten, written without division: of 100 records considered, 90 or more must be
  // found.
  EXPECT_GE(found * 10, considered * 9);
  EXPECT_LT(found, considered);  // one record names an invoice the shop never issued
}

// Names in the documents are mostly names the registers hold, so lookups find codes, and a few
// are not, so NULL codes turn up too.
TEST_F(SampleData, NamesInDocumentsMostlyMatchTheRegisters) {
  // Works for all four registers because each keeps its name in column 0. Blank names are left out
  // so that they cannot match anything.
  auto registerNames = [&](const char* file) {
    std::set<std::string> names;
    const Grid& g = grid(file);
    for (int r = 1; r < g.rowCount(); ++r) {
      if (!blank(g.cell(0, r))) names.insert(storedName(g.cell(0, r)));
    }
    return names;
  };
  struct Reference {
    const char* file;
    int col;
    std::set<std::string> names;  // as stored by the register export
    bool upperCased;              // whether the lookup upper-cases the name
  };
  const std::set<std::string> groups = registerNames("GRUPO.DBF");
  const std::set<std::string> suppliers = registerNames("FORNECED.DBF");
  const std::set<std::string> clients = registerNames("CLIENTES.DBF");
  const std::set<std::string> carriers = registerNames("TRANSPOR.DBF");
  // Only the purchases lookup folds case. In the other columns the text must already be in upper
  // case to match a stored name, so a lower-case spelling counts as not found.
  const Reference references[] = {{"ESTOQUE.DBF", 3, groups, false},
                                  {"ESTOQUE.DBF", 4, suppliers, false},
                                  {"formpgto.DBF", 24, clients, false},
                                  {"compras.DBF", 4, suppliers, true},
                                  {"compras.DBF", 13, carriers, false}};
  for (const auto& ref : references) {
    const Grid& g = grid(ref.file);
    int named = 0, found = 0;
    for (int r = 1; r < g.rowCount(); ++r) {
      if (blank(g.cell(ref.col, r))) continue;
      ++named;
      // Cut to 80 and cleaned, the form a document name has when it is looked up; the sets hold
      // names cut to 50.
      std::string name = limpar_texto(firstCharacters(g.cell(ref.col, r), 80));
      if (ref.upperCased) name = upper(name);
      found += ref.names.count(name) > 0;
    }
    // More than half must be found: of 150 filled cells, at least 76.
    EXPECT_GT(found * 2, named) << ref.file << " col " << ref.col;
    // At least one name has to miss. Together with the line above this also fails a column that
    // has no names at all.
    EXPECT_LT(found, named) << ref.file << " col " << ref.col;
  }
}

TEST_F(SampleData, TheSameSeedGivesTheSameBytesAndAnotherSeedOtherData) {
  // The suite's own folder is the first copy. Writing again in the same process also shows any
  // state that the generator would carry from one call to the next.
  const std::string same = freshFolder("same");
  const std::string other = freshFolder("other");
  tools::writeSampleData(same, kRows, kSeed);
  tools::writeSampleData(other, kRows, kSeed + 1);
  std::vector<std::string> files = tools::sampleFileNames();
  // The names returned by the generator are the thirteen DBF tables only, so the clients' memo
  // file is added by hand.
  files.push_back("CLIENTES.DBT");
  for (const auto& file : files) {
    const std::string bytes = fileBytes(dir_ + "/" + file);
    // A missing file reads as empty, and two missing files would otherwise compare as equal.
    ASSERT_FALSE(bytes.empty()) << file;
    EXPECT_EQ(bytes, fileBytes(same + "/" + file)) << file;
    // Each table has to depend on the seed; one with fixed contents would fail here.
    EXPECT_NE(bytes, fileBytes(other + "/" + file)) << file;
  }
  fs::remove_all(same);
  fs::remove_all(other);
}

TEST(SampleDataSize, RowsScaleTheRegistersAndDocuments) {
  const std::string dir = freshFolder("size");
  // The folder is reused, so each run also has to replace the tables of the run before it.
  for (int rows : {0, 40, 160}) {
    tools::writeSampleData(dir, rows, 3);
    for (const auto& file : tools::sampleFileNames()) {
      const Grid g = load(dir, file);
      // A set of no rows must still give loadable tables with their fields.
      if (rows == 0) {
        EXPECT_EQ(g.rowCount(), 1) << file;  // the field names alone
        EXPECT_GT(g.colCount(), 0) << file;
      }
    }
    // The counts below are about sets with records; the empty set is fully checked by now.
    if (rows == 0) continue;
    // These three tables hold exactly one record per requested row, plus the row of field names.
    EXPECT_EQ(load(dir, "ESTOQUE.DBF").rowCount(), rows + 1);
    EXPECT_EQ(load(dir, "vendas.DBF").rowCount(), rows + 1);
    EXPECT_EQ(load(dir, "compras.DBF").rowCount(), rows + 1);
    for (const char* items : {"pafregr5.DBF", "itens002.DBF", "itens001.DBF"}) {
      // Leaves out the field names. Documents have several items each, so 40 rows must give
      // between 80 and 160 item records.
      const int count = load(dir, items).rowCount() - 1;
      EXPECT_GE(count, rows * 2) << items;
      EXPECT_LE(count, rows * 4) << items;
    }
  }
  fs::remove_all(dir);
}

// The options change a few cells of the default data and nothing else.
TEST(SampleDataOptions, OddCodesAndFaultsTouchOnlyTheirRows) {
  // Three sets with the same rows and seed: any difference from the plain one must come from the
  // option that was turned on.
  const std::string plain = freshFolder("plain");
  const std::string odd = freshFolder("odd");
  const std::string faulty = freshFolder("faulty");
  tools::writeSampleData(plain, 120, 5);
  tools::SampleDataOptions options;
  options.rows = 120;
  options.seed = 5;
  options.oddIcmsCodes = true;
  tools::writeSampleData(odd, options);
  // Switched off again so that the third set differs from the plain one by its faults alone.
  options.oddIcmsCodes = false;
  options.faults = true;
  tools::writeSampleData(faulty, options);

  // Lists the cells that differ as column and row pairs. Row 0 is included, so a changed field
  // name counts as well. Unequal row counts are reported, and the comparison then stays within the
  // shorter grid.
  auto changedCells = [](const Grid& a, const Grid& b) {
    std::vector<std::pair<int, int>> cells;  // col, row
    EXPECT_EQ(a.rowCount(), b.rowCount());
    for (int r = 0; r < std::min(a.rowCount(), b.rowCount()); ++r) {
      for (int c = 0; c < a.colCount(); ++c) {
        if (a.cell(c, r) != b.cell(c, r)) cells.emplace_back(c, r);
      }
    }
    return cells;
  };

  const Grid products = load(plain, "ESTOQUE.DBF");
  const Grid oddProducts = load(odd, "ESTOQUE.DBF");
  const auto oddCells = changedCells(products, oddProducts);
  // Exactly two cells of the whole product table may change; the loop after it requires both to be
  // in the ICMS column.
  ASSERT_EQ(oddCells.size(), 2u);
  for (const auto& [col, row] : oddCells) {
    EXPECT_EQ(col, 22);
    const std::string code = upper(firstCharacters(oddProducts.cell(col, row), 3));
    // The codes must be outside the set that the default data is held to, and not blank, or the
    // option would make no difference to an exporter.
    EXPECT_TRUE(code != "017" && code != "FFF" && !blank(code)) << code;
  }

  // Each fault is the one that stops its export: the first failing conversion of its row.
  struct Fault {
    const char* file;
    int col;  // the cell that changed (one more may change in the same row)
    // Receives the cell as it is after the change and says whether it holds the intended fault.
    std::function<bool(std::string_view)> fails;
  };
  const auto notInt = [](std::string_view t) { return !isInt(t); };
  const auto notNum = [](std::string_view t) { return !isNum(t); };
  // Most faults are cells that no longer convert. "999999" is a proper integer and the supplier
  // name is ordinary text, so those two are recognised by their exact value; for the purchases the
  // fault is an empty ICMS base.
  const Fault faults[] = {
      {"ESTOQUE.DBF", 0, notInt},
      {"CLIENTES.DBF", 29, [](std::string_view t) { return !isDate(t); }},
      {"formpgto.DBF", 19, notNum},
      {"pafregr5.DBF", 10, notNum},
      {"compras.DBF", 18, [](std::string_view t) { return blank(t); }},
      {"itens002.DBF", 0, [](std::string_view t) { return t == "999999"; }},
      {"vendas.DBF", 26, notNum},
      {"nfe.DBF", 1, notInt},
      {"itens001.DBF", 12, notNum},
      {"pagar.DBF", 3, [](std::string_view t) { return t == "FORNECEDOR DESCONHECIDO"; }}};
  for (const auto& f : faults) {
    const Grid before = load(plain, f.file);
    const Grid after = load(faulty, f.file);
    const auto cells = changedCells(before, after);
    // No change at all would mean that the fault was never planted.
    ASSERT_FALSE(cells.empty()) << f.file;
    bool seen = false;
    for (const auto& [col, row] : cells) {
      // Other changed cells are not judged here; the limit on rows below keeps them in the faulty
      // record.
      if (col == f.col) {
        seen = true;
        EXPECT_TRUE(f.fails(after.cell(col, row))) << f.file << " '" << after.cell(col, row) << "'";
      }
    }
    EXPECT_TRUE(seen) << f.file;
    // Counts distinct rows and not cells, since two changed cells in one record are allowed.
    std::set<int> rows;
    for (const auto& [col, row] : cells) rows.insert(row);
    // ESTOQUE carries two faults (a bad code, then an empty price); the others one row.
    EXPECT_LE(rows.size(), std::string(f.file) == "ESTOQUE.DBF" ? 2u : 1u) << f.file;
  }
  // The faults option must leave these three registers alone, down to the byte.
  for (const char* file : {"GRUPO.DBF", "FORNECED.DBF", "TRANSPOR.DBF"}) {
    EXPECT_EQ(fileBytes(plain + "/" + file), fileBytes(faulty + "/" + file)) << file;
  }
  fs::remove_all(plain);
  fs::remove_all(odd);
  fs::remove_all(faulty);
}

// The same seed and options give the same bytes from one version of the generator to the next:
// the benchmark and the demo compare runs on them. Digests of files the generator wrote before
// it streamed its tables.
TEST(SampleDataBytes, SeedAndOptionsKeepGivingTheSameFiles) {
  // One set of generator options and the digest that its output must have.
  struct Case {
    int rows;
    std::uint64_t seed;
    bool oddCodes;
    bool faults;
    std::uint64_t digest;
  };
  // Covers an empty set, a single row, both options together and larger sets. A deliberate change
  // to the generated data changes these digests, so they must then be replaced along with the
  // baselines that were measured on the old data.
  const Case cases[] = {{0, 1, false, false, 0x6764be98729cb193ull},
                        {1, 1, true, false, 0xb85c2a5f0eed20c1ull},
                        {7, 42, true, true, 0x5209e04cf6f71d6full},
                        {200, 1, false, false, 0xdf7bc91ad2922741ull},
                        {3000, 42, false, true, 0x1ed8abd0e1bac4dbull}};
  const std::string dir = freshFolder("bytes");
  std::vector<std::string> files = tools::sampleFileNames();
  // Put last, after the tables. The digest depends on this order and on the order of
  // sampleFileNames(), so reordering either fails the test even when the files are the same.
  files.push_back("CLIENTES.DBT");
  for (const Case& c : cases) {
    tools::SampleDataOptions options;
    options.rows = c.rows;
    options.seed = c.seed;
    options.oddIcmsCodes = c.oddCodes;
    options.faults = c.faults;
    tools::writeSampleData(dir, options);
    std::uint64_t digest = 14695981039346656037ull;  // FNV-1a over the files in order
    for (const auto& file : files) {
      for (const char b : fileBytes(dir + "/" + file)) {
        // The cast matters where char is signed: a byte of 128 or more would be sign-extended and
        // flip the upper bits too. The multiplication is meant to wrap at 64 bits, which unsigned
        // arithmetic guarantees.
        digest = (digest ^ static_cast<unsigned char>(b)) * 1099511628211ull;
      }
    }
    EXPECT_EQ(digest, c.digest) << c.rows << " rows, seed " << c.seed;
  }
  fs::remove_all(dir);
}

// A disk that fills up half way is an error, and none of the files left behind reads as a
// finished table.
TEST(SampleDataBytes, AFullDiskStopsTheRunAndLeavesNoTableThatLooksComplete) {
  const std::string dir = freshFolder("full");
  // The old limit is kept because it applies to the whole process, including the tests that run
  // afterwards.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default this signal ends the process. It is ignored before the limit is lowered, so an
  // oversized write returns an error that the generator can report.
  const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);  // a failed write instead
  rlimit small = before;
  // Only the soft limit is lowered, since an unprivileged process may raise it again up to the
  // untouched hard limit. It applies to each file separately, so writing fails once one table
  // passes 524288 bytes.
  small.rlim_cur = 512 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  bool threw = false;
  // The outcome is only noted here, so that the limit and the signal handler are put back before
  // anything is asserted.
  try {
    tools::writeSampleData(dir, 3000, 1);
  } catch (const std::runtime_error&) {
    threw = true;
  }
  ::setrlimit(RLIMIT_FSIZE, &before);
  // Restored after the limit, so the default action cannot strike while the small limit is still
  // in force.
  std::signal(SIGXFSZ, previousSignal);
  EXPECT_TRUE(threw);
  for (const auto& file : tools::sampleFileNames()) {
    // Tables that the run did not reach may be absent; only what is on disk is judged.
    if (!fs::exists(dir + "/" + file)) continue;
    Grid grid;
    // Applies to each table left behind, including those small enough to fit under the limit: the
    // loader must refuse it with LoadError, or a partial set could be exported as if it were
    // whole.
    EXPECT_THROW(carregar_dados_grid(grid, dir + "/" + file, kBr), LoadError) << file;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace exporta
