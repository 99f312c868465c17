// Measures how the cost of a row grows with the size of the file: every figure is a ratio of
// two measurements made in this same run, so machines and load cancel out.
//
//   exporta-bench [ROWS]     (default 4000; the large case is 8 x ROWS)
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "export/run_frame.h"
#include "export/target_database.h"
#include "source/grid.h"
#include "source/loader.h"
#include "tests/support/recording_ui.h"
#include "tests/support/test_database.h"
#include "tools/dbf/dbf_writer.h"
#include "tools/generator/sample_data.h"

namespace {

using namespace exporta;

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A stock-like table: a code, texts of varied length, amounts, a date and a flag.
void writeStock(const std::string& path, int rows) {
  using tools::DbfField;
  tools::DbfWriter writer({DbfField{"CODIGO", 'N', 8, 0}, DbfField{"DESCRICAO", 'C', 60, 0},
                           DbfField{"GRUPO", 'C', 30, 0}, DbfField{"PRECO", 'N', 12, 2},
                           DbfField{"CUSTO", 'N', 12, 4}, DbfField{"DATA", 'D', 8, 0},
                           DbfField{"ATIVO", 'L', 1, 0}, DbfField{"UNIDADE", 'C', 3, 0}});
  for (int i = 1; i <= rows; ++i) {
    writer.addRecord({std::to_string(i), "PRODUTO NUMERO " + std::to_string(i * 7919 % 100003),
                      i % 5 ? "FERRAGENS" : "", std::to_string(i % 997) + ".50",
                      std::to_string(i % 113) + ".1234",
                      "2024" + std::string(i % 9 ? "05" : "11") + "17", i % 3 ? "T" : "F", "PC"});
  }
  writer.save(path);
}

void writeGroups(const std::string& path, int rows) {
  tools::DbfWriter writer({tools::DbfField{"DESCRICAO", 'C', 40, 0}});
  for (int i = 1; i <= rows; ++i)
    writer.addRecord({i % 17 ? "GRUPO DE PRODUTOS " + std::to_string(i) : ""});
  writer.save(path);
}

// Resident memory figures of this process ("VmRSS", "VmHWM"), in bytes.
std::size_t statusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1)) * 1024;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 4000;
  const int large = rows * 8;
  const RegionalSettings regional = RegionalSettings::brazilian();
  exporta::testing::TestDatabase database;
  const std::string folder = database.folder();

  // Loading the grid.
  writeStock(folder + "/small.dbf", rows);
  writeStock(folder + "/large.dbf", large);
  Grid grid;
  carregar_dados_grid(grid, folder + "/small.dbf", regional);  // warm the caches
  const double loadSmall =
      secondsOf([&] { carregar_dados_grid(grid, folder + "/small.dbf", regional); });
  Grid big;
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  const std::size_t before = statusBytes("VmRSS");
  const double loadLarge =
      secondsOf([&] { carregar_dados_grid(big, folder + "/large.dbf", regional); });
  const std::size_t loadPeak = statusBytes("VmHWM") - before;
  // The grid keeps its text and offsets in pages of its own, apart from the heap.
  const std::size_t gridBytes = big.memoryBytes();
  const auto fileBytes = std::filesystem::file_size(folder + "/large.dbf");

  // The groups export: one insert into each table and one commit per row.
  exporta::testing::RecordingUi ui;
  TargetDatabase db(regional, database.path());
  Grid runGrid;
  RunEnvironment env{db, runGrid, regional, ui, folder};
  const Exporter& grupo = *findExporter("grupo");
  auto exportGroups = [&](int n) {
    writeGroups(folder + "/GRUPO.DBF", n);
    return secondsOf([&] { runExport(grupo, env); });
  };
  exportGroups(rows / 4);  // warm the connection and the prepared statements
  const double groupsSmall = exportGroups(rows);
  const double groupsLarge = exportGroups(large);

  // The document exports on a generated shop: the tables they fill, and the invoices the items
  // find theirs in, grow with the file. Each cost is per grid row walked, the best of three
  // runs taken turn about on the two shops, so that a busy spell of the machine falls on both.
  const char* const documents[] = {"cf",       "it_fiscal", "entrada", "it_compra",
                                   "nf_venda", "it_nota",   "pagar"};
  // What an export's rows need written first by the exports of the same shop.
  const std::map<std::string_view, std::vector<const char*>> writtenFirst{
      {"it_compra", {"entrada"}}, {"pagar", {"fornecedor", "entrada"}}};
  const std::string smallShop = folder + "/small", largeShop = folder + "/large";
  std::filesystem::create_directories(smallShop);
  std::filesystem::create_directories(largeShop);
  tools::writeSampleData(smallShop, rows, 1);
  tools::writeSampleData(largeShop, large, 1);
  auto costPerRow = [&](const std::string& shop, const char* name) {
    RunEnvironment shopEnv{db, runGrid, regional, ui, shop};
    // Items find their invoices, payables their suppliers and series, in this shop's tables.
    if (auto first = writtenFirst.find(name); first != writtenFirst.end())
      for (const char* other : first->second) runExport(*findExporter(other), shopEnv);
    // The other shop's rows are emptied and swept beforehand, so the run pays for its own.
    const Exporter& exporter = *findExporter(name);
    for (const std::string& table : exporter.tablesEmptied) {
      limpar_tabela(db, table);
      db.prepare("select count(*) from " + table)->open();
    }
    RunSummary summary;
    const double seconds = secondsOf([&] { summary = runExport(exporter, shopEnv); });
    return seconds / std::max(summary.rowsRead, 1);
  };
  double documentsSmall[std::size(documents)], documentsLarge[std::size(documents)];
  for (std::size_t i = 0; i < std::size(documents); ++i) {
    costPerRow(smallShop, documents[i]);  // warm the statements
    documentsSmall[i] = documentsLarge[i] = 1e300;
    for (int attempt = 0; attempt < 3; ++attempt) {
      documentsSmall[i] = std::min(documentsSmall[i], costPerRow(smallShop, documents[i]));
      documentsLarge[i] = std::min(documentsLarge[i], costPerRow(largeShop, documents[i]));
    }
  }

  std::printf("rows: %d and %d\n", rows, large);
  std::printf("grid load, cost per row, large/small:      %.2f  (1.00 is linear)\n",
              (loadLarge / large) / (loadSmall / rows));
  std::printf("grid load, rows per second (large):        %.0f\n", large / loadLarge);
  std::printf("grid memory / DBF file size (large):       %.2f\n",
              static_cast<double>(gridBytes) / static_cast<double>(fileBytes));
  std::printf("grid load peak memory / grid memory:       %.2f\n",
              static_cast<double>(loadPeak) / static_cast<double>(gridBytes));
  std::printf("groups export, cost per row, large/small:  %.2f  (1.00 is linear)\n",
              (groupsLarge / large) / (groupsSmall / rows));
  std::printf("groups export, rows per second (large):    %.0f\n", large / groupsLarge);
  for (std::size_t i = 0; i < std::size(documents); ++i)
    std::printf("%-9s export, cost per row, large/small: %5.2f  (1.00 is linear)\n", documents[i],
                documentsLarge[i] / documentsSmall[i]);
  return 0;
}
