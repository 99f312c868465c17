// The loader against files that are hostile or change under it: it refuses them with a message
// that names them, and never hangs, crashes or takes the machine's memory.
#include "source/loader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "source/byte_source.h"
#include "source/dbf_reader.h"
#include "source/xlsx_reader.h"
#include "tests/core/reader_fixtures.h"
#include "tools/dbf/dbf_writer.h"

namespace exporta {
namespace {

using namespace std::chrono_literals;

const RegionalSettings kBrazil = RegionalSettings::brazilian();

std::string loadError(const std::function<void()>& load) {
  try {
    load();
  } catch (const LoadError& e) {
    return e.what();
  }
  return "(no error)";
}

// A file opened for reading that another program cuts short after `reads` reads.
class ShrinkingFile : public ByteSource {
 public:
  ShrinkingFile(const std::string& path, int reads, off_t newSize)
      : file_(path), path_(path), reads_(reads), newSize_(newSize) {}
  const std::string& name() const override { return file_.name(); }
  std::uint64_t size() const override { return file_.size(); }
  std::size_t read(std::uint64_t offset, char* out, std::size_t n) override {
    if (reads_-- == 0 && ::truncate(path_.c_str(), newSize_) != 0)
      throw std::runtime_error("truncate");
    return file_.read(offset, out, n);
  }

 private:
  FileSource file_;
  std::string path_;
  int reads_;
  off_t newSize_;
};

TEST(FileChangedWhileRead, IsAnErrorNamingItNotACrash) {
  fixtures::TempDir dir;
  tools::DbfWriter writer({{"NOME", 'C', 40}, {"OBS", 'M'}});
  for (int i = 0; i < 5000; ++i) writer.addRecord({"registro " + std::to_string(i), "memo"});
  const std::string table = dir.file("ENCOLHE.DBF"), memo = dir.file("ENCOLHE.DBT");
  fixtures::XlsxParts parts;
  for (int r = 1; r <= 20000; ++r)
    parts.sheetData +=
        "<row><c t=\"inlineStr\"><is><t>linha " + std::to_string(r) + "</t></is></c></row>";
  const std::string sheet = dir.file("encolhe.xlsx");

  struct Case {
    const char* label;
    std::string path;  // the file that shrinks
    std::function<void(ByteSource&)> read;
  };
  const std::vector<Case> cases{
      {"tabela", table,
       [&](ByteSource& s) {
         ReadContext context(1u << 30);
         readDbfFile(s, kBrazil, context);
       }},
      {"memo", memo,
       [&](ByteSource& s) {
         FileSource t(table);
         DbfFiles files(t);
         files.memo = &s;
         ReadContext context(1u << 30);
         readDbf(files, kBrazil, context);
       }},
      {"planilha", sheet,
       [&](ByteSource& s) {
         ReadContext context(1u << 30);
         readXlsx(s, kBrazil, context);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    writer.save(table);
    fixtures::writeFile(sheet, fixtures::zipParts(fixtures::xlsxPartList(parts), true));
    ShrinkingFile shrinking(c.path, 2, 600);
    EXPECT_EQ(loadError([&] { c.read(shrinking); }),
              "O arquivo '" + c.path + "' mudou durante a leitura.");
  }
}

// A file that another program writes again while it is read: after `reads` reads, `rewrite`
// runs on its path.
class RewrittenFile : public ByteSource {
 public:
  RewrittenFile(const std::string& path, int reads, std::function<void()> rewrite)
      : file_(path), reads_(reads), rewrite_(std::move(rewrite)) {}
  const std::string& name() const override { return file_.name(); }
  std::uint64_t size() const override { return file_.size(); }
  std::size_t read(std::uint64_t offset, char* out, std::size_t n) override {
    if (reads_-- == 0) rewrite_();
    return file_.read(offset, out, n);
  }
  void checkUnchanged() const override { file_.checkUnchanged(); }

 private:
  FileSource file_;
  int reads_;
  std::function<void()> rewrite_;
};

// Bytes written over the file's own, in place: same file, same size.
void overwrite(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

TEST(FileChangedWhileRead, ARewriteThatKeepsTheSizeIsAnErrorToo) {
  fixtures::TempDir dir;
  const std::string table = dir.file("REESCRITO.DBF"), memo = dir.file("REESCRITO.DBT");
  const std::string sheet = dir.file("reescrito.xlsx");
  const auto write = [&](const std::string& first, const std::string& last) {
    tools::DbfWriter writer({{"NOME", 'C', 40}, {"OBS", 'M'}});
    writer.addRecord({first, "memo"});
    for (int i = 1; i < 4999; ++i) writer.addRecord({"registro " + std::to_string(i), "memo"});
    writer.addRecord({last, "memo"});
    writer.save(table);
  };
  fixtures::XlsxParts parts;
  for (int r = 1; r <= 20000; ++r)
    parts.sheetData +=
        "<row><c t=\"inlineStr\"><is><t>linha " + std::to_string(r) + "</t></is></c></row>";
  const std::string sheetBytes = fixtures::zipParts(fixtures::xlsxPartList(parts), true);

  const auto readTable = [&](ByteSource& s) {
    ReadContext context(1u << 30);
    readDbfFile(s, kBrazil, context);
  };
  const auto readMemo = [&](ByteSource& s) {
    FileSource t(table);
    DbfFiles files(t);
    files.memo = &s;
    ReadContext context(1u << 30);
    readDbf(files, kBrazil, context);
  };
  const auto readSheet = [&](ByteSource& s) {
    ReadContext context(1u << 30);
    readXlsx(s, kBrazil, context);
  };
  struct Case {
    const char* label;
    std::string path;  // the file written again
    std::function<void(ByteSource&)> read;
    std::function<void()> rewrite;
  };
  const std::vector<Case> cases{
      // A new export of the old system over the file: its first and last records change.
      {"tabela, primeiro e último registros", table, readTable,
       [&] {
         const std::string old = dir.file("antigo.dbf");
         std::filesystem::rename(table, old);
         write("PRIMEIRO NOVO", "ULTIMO NOVO");
         const std::string fresh = fixtures::readFile(table);
         std::filesystem::rename(old, table);
         overwrite(table, fresh);
       }},
      // Even the same bytes again: the file cannot tell what a write changed.
      {"memo, os mesmos bytes", memo, readMemo, [&] { overwrite(memo, fixtures::readFile(memo)); }},
      {"planilha, os mesmos bytes", sheet, readSheet, [&] { overwrite(sheet, sheetBytes); }},
      // Saved under another name and put in its place: the name leads to another file.
      {"tabela substituída", table, readTable,
       [&] {
         const std::string other = dir.file("novo.dbf");
         std::filesystem::copy_file(table, other);
         std::filesystem::rename(other, table);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write("PRIMEIRO", "ULTIMO");
    fixtures::writeFile(sheet, sheetBytes);
    // Written an hour ago: a write now shows in its times whatever the clock's tick.
    const struct timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    for (const std::string& f : {table, memo, sheet})
      ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), anHourAgo, 0), 0);
    ASSERT_EQ(fixtures::readFile(table).size(), std::filesystem::file_size(table));

    {
      // Left alone, the same file reads.
      RewrittenFile untouched(c.path, 1 << 30, [] {});
      EXPECT_EQ(loadError([&] { c.read(untouched); }), "(no error)");
    }
    const auto size = std::filesystem::file_size(c.path);
    RewrittenFile rewritten(c.path, 1, c.rewrite);
    EXPECT_EQ(loadError([&] { c.read(rewritten); }),
              "O arquivo '" + c.path + "' mudou durante a leitura.");
    EXPECT_EQ(std::filesystem::file_size(c.path), size);
  }
}

TEST(FileChangedWhileRead, SourceReportsBytesItNoLongerHas) {
  fixtures::TempDir dir;
  const std::string path = dir.file("x.dbf");
  fixtures::writeFile(path, std::string(10000, 'a'));
  FileSource file(path);
  ASSERT_EQ(::truncate(path.c_str(), 100), 0);
  char buffer[200];
  EXPECT_EQ(file.read(0, buffer, 100), 100u);  // what is still there reads
  EXPECT_EQ(loadError([&] { file.read(50, buffer, 200); }),
            "O arquivo '" + path + "' mudou durante a leitura.");
  EXPECT_EQ(file.read(10000, buffer, 10), 0u);  // past the size it had: nothing, no error
}

// Loads on another thread, so that a load that blocks shows as a failure instead of hanging
// the suite; opening the pipe for writing releases it.
std::string loadWithin(const std::string& path, const std::string& pipe) {
  auto loading = std::async(std::launch::async, [&] {
    Grid grid;
    return loadError([&] { carregar_dados_grid(grid, path, kBrazil); });
  });
  if (loading.wait_for(10s) == std::future_status::timeout) {
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    loading.wait();
    return "(blocked on the pipe)";
  }
  return loading.get();
}

TEST(NotARegularFile, IsRefusedAtOnce) {
  fixtures::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("GRUPO.DBF").c_str(), 0600), 0);
  tools::DbfWriter writer({{"OBS", 'M'}});
  writer.addRecord({"texto"});
  fixtures::writeFile(dir.file("NOTAS.DBF"), writer.dbfBytes());
  ASSERT_EQ(::mkfifo(dir.file("NOTAS.DBT").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.file("ZERO.DBF"));

  const std::string notRegular =
      "' não é um arquivo comum (é um pipe, um soquete ou um dispositivo) e não pode ser lido.";
  EXPECT_EQ(loadWithin(dir.file("GRUPO.DBF"), dir.file("GRUPO.DBF")),
            "'" + dir.file("GRUPO.DBF") + notRegular);
  EXPECT_EQ(loadWithin(dir.file("NOTAS.DBF"), dir.file("NOTAS.DBT")),
            "'" + dir.file("NOTAS.DBT") + notRegular);
  EXPECT_EQ(loadWithin(dir.file("ZERO.DBF"), ""), "'" + dir.file("ZERO.DBF") + notRegular);
}

// What a call adds to the process's peak resident memory.
std::uint64_t statusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1)) * 1024;
  return 0;
}

std::uint64_t peakGrowth(const std::function<void()>& work) {
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  const std::uint64_t before = statusBytes("VmRSS");
  work();
  return statusBytes("VmHWM") - before;
}

// A few kilobytes that a careless reader turns into gigabytes: refused within the budget.
TEST(Amplification, IsRefusedWithinTheBudget) {
  fixtures::TempDir dir;
  const std::string shared = dir.file("compartilhado.xlsx");
  fixtures::writeFile(shared,
                      fixtures::xlsxBytes(fixtures::sharedStringUsedEverywhere(1 << 20, 4000)));
  const std::string empty = dir.file("vazios.xlsx");
  fixtures::writeFile(empty, fixtures::xlsxBytes(fixtures::emptyElements(std::size_t{4} << 20)));
  // What the XML parser itself holds (a start tag it keeps whole) counts against the budget.
  const std::string attribute = dir.file("atributo.xlsx");
  fixtures::writeFile(attribute,
                      fixtures::xlsxBytes(fixtures::longAttribute(std::size_t{24} << 20)));
  const auto [table, memo] = fixtures::unterminatedMemo(600, 1 << 20);
  fixtures::writeFile(dir.file("MEMOS.DBF"), table);
  fixtures::writeFile(dir.file("MEMOS.DBT"), memo);
  EXPECT_LT(std::filesystem::file_size(shared), 64u * 1024);
  EXPECT_LT(std::filesystem::file_size(empty), 512u * 1024);
  EXPECT_LT(std::filesystem::file_size(attribute), 512u * 1024);

  const std::uint64_t budget = std::uint64_t{16} << 20;
  for (const std::string& path : {shared, empty, attribute, dir.file("MEMOS.DBF")}) {
    SCOPED_TRACE(path);
    Grid grid;
    std::string message;
    const std::uint64_t peak = peakGrowth(
        [&] { message = loadError([&] { carregar_dados_grid(grid, path, kBrazil, {budget}); }); });
    EXPECT_EQ(message, "O arquivo '" + path +
                           "' é grande demais para a grade: precisa de mais memória do que o "
                           "limite de 16 MB (ajustável em EXPORTA_LIMITE_MEMORIA).");
    EXPECT_LT(peak, budget + (std::uint64_t{16} << 20))  // the budget and a small fixed base
        << peak;
    EXPECT_EQ(grid.rowCount(), 5);  // the grid keeps what it held
  }
}

// Elements nested millions deep, the parser's stack of open elements growing with each: refused
// at once with what is wrong, whatever the budget. Some nesting is fine.
TEST(Amplification, DeepXmlIsRefusedAndAFewLevelsRead) {
  fixtures::TempDir dir;
  struct Case {
    const char* label;
    fixtures::XlsxParts parts;
    std::string part;  // the one refused; empty: it loads
  };
  const std::vector<Case> cases{
      {"folha", fixtures::deepElements(std::size_t{3} << 20), "xl/worksheets/sheet1.xml"},
      {"textos compartilhados", fixtures::deepElements(std::size_t{3} << 20, true),
       "xl/sharedStrings.xml"},
      {"folha, 100 níveis", fixtures::deepElements(100), ""},
      {"textos compartilhados, 100 níveis", fixtures::deepElements(100, true), ""},
  };
  const std::uint64_t budget = std::uint64_t{64} << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir.file("fundo.xlsx");
    fixtures::writeFile(path, fixtures::xlsxBytes(c.parts));
    EXPECT_LT(std::filesystem::file_size(path), 64u * 1024);
    Grid grid;
    std::string message;
    const std::uint64_t peak = peakGrowth(
        [&] { message = loadError([&] { carregar_dados_grid(grid, path, kBrazil, {budget}); }); });
    if (c.part.empty()) {
      EXPECT_EQ(message, "(no error)");
      EXPECT_EQ(grid.cell(0, 0), "fundo");
      continue;
    }
    EXPECT_EQ(message, "O arquivo '" + path + "' não é uma planilha .xlsx válida: a parte '" +
                           c.part +
                           "' aninha elementos XML em mais de 256 níveis, o que nenhuma planilha "
                           "faz.");
    EXPECT_LT(peak, std::uint64_t{32} << 20) << peak;
  }
}

// A long start tag that the budget holds is read and its cell loads.
TEST(Amplification, ALongTagWithinTheBudgetLoads) {
  fixtures::TempDir dir;
  const std::string path = dir.file("atributo.xlsx");
  fixtures::writeFile(path, fixtures::xlsxBytes(fixtures::longAttribute(std::size_t{2} << 20)));
  Grid grid;
  EXPECT_EQ(loadError([&] { carregar_dados_grid(grid, path, kBrazil, {std::uint64_t{16} << 20}); }),
            "(no error)");
  EXPECT_EQ(grid.cell(0, 0), "1");
}

// Within a generous budget the same files load, each long value cut to what a cell holds.
TEST(Amplification, LongValuesAreCutToACellWithAWarning) {
  fixtures::TempDir dir;
  const std::string shared = dir.file("compartilhado.xlsx");
  fixtures::writeFile(shared,
                      fixtures::xlsxBytes(fixtures::sharedStringUsedEverywhere(1 << 20, 3)));
  const auto [table, memo] = fixtures::unterminatedMemo(3, 1 << 20);
  fixtures::writeFile(dir.file("MEMOS.DBF"), table);
  fixtures::writeFile(dir.file("MEMOS.DBT"), memo);
  fixtures::writeFile(
      dir.file("LONGO.DBF"),
      fixtures::rawDbf(0x03, 0x02, {{"TEXTO", 'C', 40000, 40000 >> 8}},
                       {" " + std::string(40000, 'c'), " " + std::string(39999, ' ') + "c"}));

  struct Case {
    std::string file;
    int rows;
    int firstValueRow;  // a dBase table has its field names first
    char letter;
    std::string warning;
  };
  const std::vector<Case> cases{
      {shared, 3, 0, 'x', "tem um valor com mais de 32.767 caracteres (texto compartilhado 0)"},
      {dir.file("MEMOS.DBF"), 4, 1, 'm',
       "tem 3 valores com mais de 32.767 caracteres (o primeiro: campo 'OBS' do registro 1)"},
      {dir.file("LONGO.DBF"), 3, 1, 'c',
       "tem 2 valores com mais de 32.767 caracteres (o primeiro: campo 'TEXTO' do registro 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Grid grid;
    const LoadResult result = carregar_dados_grid(grid, c.file, kBrazil);
    ASSERT_EQ(grid.rowCount(), c.rows);
    for (int r = c.firstValueRow; r < c.rows; ++r)
      EXPECT_LE(grid.cell(0, r).size(), kMaxCellCharacters) << r;
    EXPECT_EQ(grid.cell(0, c.firstValueRow), std::string(kMaxCellCharacters, c.letter));
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("'" + c.file + "' " + c.warning), std::string::npos)
        << result.warnings[0];
  }
  // The second record of LONGO.DBF keeps its leading blanks up to the limit.
  Grid grid;
  carregar_dados_grid(grid, dir.file("LONGO.DBF"), kBrazil);
  EXPECT_EQ(grid.cell(0, 2), std::string(kMaxCellCharacters, ' '));
}

TEST(MemoryBudget, ComesFromTheEnvironmentOrTheMachine) {
  struct Case {
    const char* text;
    std::uint64_t bytes;  // 0: not a size
  };
  const Case cases[] = {{"1048576", 1048576},
                        {"512M", 512ull << 20},
                        {"2g", 2ull << 30},
                        {"64KB", 64 << 10},
                        {" 8 M", 0},
                        {"0", 0},
                        {"-1", 0},
                        {"1T", 0},
                        {"M", 0},
                        {"99999999999999999999", 0}};
  for (const Case& c : cases) {
    const auto parsed = parseByteSize(c.text);
    EXPECT_EQ(parsed.value_or(0), c.bytes) << c.text;
  }

  fixtures::TempDir dir;
  tools::DbfWriter writer({{"TEXTO", 'C', 200}});
  for (int i = 0; i < 20000; ++i) writer.addRecord({std::string(150, 'a')});  // a 3 MB grid
  writer.save(dir.file("T.DBF"));
  const char* saved = std::getenv(kMemoryBudgetVariable);
  const std::string restore = saved ? saved : "";
  Grid grid;
  ::setenv(kMemoryBudgetVariable, "1M", 1);
  EXPECT_NE(loadError([&] {
              carregar_dados_grid(grid, dir.file("T.DBF"), kBrazil);
            }).find("o limite de 1 MB (ajustável em EXPORTA_LIMITE_MEMORIA)"),
            std::string::npos);
  ::setenv(kMemoryBudgetVariable, "muito", 1);
  EXPECT_EQ(loadError([&] { carregar_dados_grid(grid, dir.file("T.DBF"), kBrazil); }),
            "A variável EXPORTA_LIMITE_MEMORIA tem o valor inválido 'muito': use um número de "
            "bytes, ou de K, M ou G (por exemplo 512M).");
  ::unsetenv(kMemoryBudgetVariable);
  EXPECT_GT(LoadLimits::standard().memoryBudget, std::uint64_t{16} << 20);  // part of the machine's
  EXPECT_NO_THROW(carregar_dados_grid(grid, dir.file("T.DBF"), kBrazil));
  EXPECT_EQ(grid.rowCount(), 20001);
  if (saved) ::setenv(kMemoryBudgetVariable, restore.c_str(), 1);
}

// The header alone tells a file's layout before anything is emptied: a table's field count
// without its records, a sheet's header row up to its last filled label even when values
// stand further right.
TEST(LegacyHeader, GivesTheFieldNamesAndCountWithoutTheRecords) {
  fixtures::TempDir dir;
  tools::DbfWriter table({{"CODIGO", 'N', 3}, {"DESCRICAO", 'C', 20}, {"OBS", 'M'}});
  for (int i = 0; i < 5; ++i) table.addRecord({std::to_string(i), "X", "memo"});
  table.save(dir.file("T.DBF"));
  std::filesystem::remove(dir.file("T.DBT"));  // no record is read: its memo is not missed

  fixtures::XlsxParts sheet;
  sheet.sharedStrings = "<si><t>NOME</t></si><si><t>CODIGO</t></si>";
  sheet.sheetData = R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)"
                    R"(<row r="2"><c r="A2"><v>1</v></c><c r="E2"><v>2</v></c></row>)";
  fixtures::writeFile(dir.file("S.DBF"), fixtures::xlsxBytes(sheet));

  struct Case {
    std::string file;
    std::vector<std::string> names;
    int fields;      // of the header read alone
    int loadedCols;  // of the whole load
  };
  const Case cases[] = {
      {"T.DBF", {"CODIGO", "DESCRICAO", "OBS"}, 3, 3},
      {"S.DBF", {"NOME", "CODIGO", "", "", ""}, 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Grid header = carregar_cabecalho(dir.file(c.file), kBrazil);
    std::vector<std::string> names;
    for (int col = 0; col < header.colCount(); ++col) names.emplace_back(header.cell(col, 0));
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(fieldCount(header), c.fields);
    Grid loaded;
    carregar_dados_grid(loaded, dir.file(c.file), kBrazil);
    EXPECT_EQ(loaded.colCount(), c.loadedCols);
    EXPECT_EQ(fieldCount(loaded), c.fields);
  }
  EXPECT_EQ(carregar_cabecalho(dir.file("T.DBF"), kBrazil).rowCount(), 1);

  // A header that promises records the file lacks is refused as a whole load refuses it.
  std::string bytes = table.dbfBytes();
  bytes.resize(bytes.size() - 10);
  fixtures::writeFile(dir.file("CURTO.DBF"), bytes);
  const std::string whole = loadError([&] {
    Grid g;
    carregar_dados_grid(g, dir.file("CURTO.DBF"), kBrazil);
  });
  EXPECT_NE(whole.find("truncado"), std::string::npos) << whole;
  EXPECT_EQ(loadError([&] { carregar_cabecalho(dir.file("CURTO.DBF"), kBrazil); }), whole);
  EXPECT_EQ(loadError([&] { carregar_cabecalho(dir.file("NADA.DBF"), kBrazil); }),
            "O arquivo '" + dir.file("NADA.DBF") + "' não foi encontrado.");
}

}  // namespace
}  // namespace exporta
