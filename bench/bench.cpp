// exporta-bench: the measuring half of bench/run.sh. Each command prints one line of
// "key=value" figures; run.sh divides figures taken in the same run, so the machine and its
// load cancel out.
//
//   exporta-bench replay FROM_DB INTO_DB EXPORT GROUPS [--bulk | --lote N]
//       The rows EXPORT left in FROM_DB, read back in the order it wrote them, written again
//       into INTO_DB as the export writes them, with the datasets' own statements prepared
//       once. First the inserts, in GROUPS even groups (one per legacy row); then, for a
//       table whose dataset has a modify statement (NOTA), the updates: one per row whose
//       columns written only by that statement are not all NULL (the NF-e pass), bound from
//       that row. A commit with retaining after each group and each update, as the export
//       commits; with --lote N after every N of them, as `exporta-cli --lote N` does; with
//       --bulk a single commit at the end. Times only these loops.
//   exporta-bench load FILE
//       Loads FILE into the grid (best of three) and reports the grid's own size and this
//       process's resident memory before and at its peak.
//   exporta-bench iconv FILE
//       Converts FILE's bytes from code page 850 to UTF-8 with iconv(3) (best of three).
//   exporta-bench xlsx DBF XLSX
//       Writes the grid of DBF as a workbook of shared strings.
//   exporta-bench exports
//       The exports `tudo` runs, in its order, one a line.
//   exporta-bench commits DB N
//       N rows into GRUPO of an empty DB, a commit with retaining after each: what one commit
//       costs on that database's setting.
#include <iconv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "export/exporters.h"
#include "export/run/run_frame.h"
#include "export/target/table_definitions.h"
#include "export/target/target_database_handles.h"
#include "platform/firebird/firebird.h"
#include "platform/firebird/sql_params.h"
#include "source/grid.h"
#include "source/loader.h"
#include "tests/core/reader_fixtures.h"

namespace {

using namespace exporta;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double bestOfThree(const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, secondsSince(start));
  }
  return best;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// ---------------------------------------------------------------------------------------------
// replay

struct ReplayTable {
  const TableDef* def = nullptr;
  // The insert's parameters, then the columns only the modify statement writes.
  std::vector<std::string> columns;
  std::size_t insertColumns = 0;
  std::vector<std::vector<Value>> rows;
};

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

std::size_t columnOf(const std::vector<std::string>& columns, const std::string& name) {
  std::size_t i = 0;
  while (i < columns.size() && !fb::sameName(columns[i], name)) ++i;
  return i;
}

// The tables an export fills: the ones it empties that a dataset inserts into.
std::vector<ReplayTable> tablesOf(const Exporter& exporter) {
  std::vector<ReplayTable> tables;
  for (const std::string& emptied : exporter.tablesEmptied)
    for (const TableDef& def : tableDefinitions())
      if (fb::sameName(def.table, emptied)) {
        ReplayTable table;
        table.def = &def;
        tables.push_back(std::move(table));
      }
  return tables;
}

void readBack(const std::string& database, std::vector<ReplayTable>& tables) {
  fb::Attachment attachment =
      fb::Attachment::attach(fb::ConnectionSettings::fromEnvironment(database));
  fb::Transaction transaction;
  transaction.start(attachment);
  for (ReplayTable& t : tables) {
    // Table and column names come from our own definitions, never from the data.
    std::vector<std::string>& columns = t.columns;
    {
      fb::Statement insert(attachment, transaction, t.def->insertSql);
      for (unsigned p = 0; p < insert.paramCount(); ++p) columns.push_back(insert.paramName(p));
    }
    t.insertColumns = columns.size();
    if (!t.def->modifySql.empty()) {
      fb::Statement modify(attachment, transaction, t.def->modifySql);
      for (unsigned p = 0; p < modify.paramCount(); ++p)
        if (columnOf(columns, modify.paramName(p)) == columns.size())
          columns.push_back(modify.paramName(p));
    }
    // The order the export wrote them in: the run's database was new, so the rows lie in
    // their pages as they came. The file's order, not the key's, decides how much of the
    // key's index each batch dirties again; sorted rows would give the loops an easier job.
    fb::Statement select(
        attachment, transaction,
        "SELECT " + joined(columns) + " FROM " + t.def->table + " ORDER BY RDB$DB_KEY");
    select.openCursor(transaction);
    while (select.fetch()) {
      std::vector<Value> row;
      row.reserve(columns.size());
      for (unsigned c = 0; c < select.columnCount(); ++c) row.push_back(columnValue(select, c));
      t.rows.push_back(std::move(row));
    }
    select.closeCursor();
  }
  transaction.commit();
  attachment.detach();
}

// every: the groups (legacy rows, updates) a commit closes; 0 for one commit at the end.
int replay(const std::string& from, const std::string& into, const std::string& name, long groups,
           long every) {
  const Exporter* exporter = findExporter(name);
  if (!exporter) throw std::runtime_error("unknown export: " + name);
  std::vector<ReplayTable> tables = tablesOf(*exporter);
  readBack(from, tables);

  fb::Attachment attachment = fb::Attachment::attach(fb::ConnectionSettings::fromEnvironment(into));
  fb::Transaction transaction;
  transaction.start(attachment);
  std::size_t written = 0;
  long pending = 0, commits = 0;
  const auto groupDone = [&] {
    if (every > 0 && ++pending == every) {
      transaction.commitRetaining();
      pending = 0;
      ++commits;
    }
  };
  const auto start = Clock::now();
  std::vector<std::unique_ptr<fb::Statement>> inserts;
  for (const ReplayTable& t : tables)
    inserts.push_back(std::make_unique<fb::Statement>(attachment, transaction, t.def->insertSql));
  // Group k holds rows [k*n/G, (k+1)*n/G) of every table, as one legacy row wrote them.
  for (long k = 0; k < groups; ++k) {
    for (std::size_t t = 0; t < tables.size(); ++t) {
      const auto& rows = tables[t].rows;
      const std::size_t begin = rows.size() * k / groups;
      const std::size_t end = rows.size() * (k + 1) / groups;
      fb::Statement& insert = *inserts[t];
      for (std::size_t r = begin; r < end; ++r) {
        for (unsigned p = 0; p < insert.paramCount(); ++p) bindValue(insert, p, rows[r][p]);
        insert.execute(transaction);
        ++written;
      }
    }
    groupDone();
  }
  // The pass after the walk: an update of each row it reached, committed as a legacy row is.
  std::size_t updated = 0;
  for (const ReplayTable& t : tables) {
    if (t.def->modifySql.empty()) continue;
    fb::Statement modify(attachment, transaction, t.def->modifySql);
    std::vector<std::size_t> bound;
    for (unsigned p = 0; p < modify.paramCount(); ++p)
      bound.push_back(columnOf(t.columns, modify.paramName(p)));
    for (const std::vector<Value>& row : t.rows) {
      if (std::all_of(row.begin() + static_cast<std::ptrdiff_t>(t.insertColumns), row.end(),
                      [](const Value& v) { return v.index() == 0; }))
        continue;
      for (unsigned p = 0; p < modify.paramCount(); ++p) bindValue(modify, p, row[bound[p]]);
      modify.execute(transaction);
      ++updated;
      groupDone();
    }
  }
  if (every == 0 || pending > 0) {
    transaction.commitRetaining();
    ++commits;
  }
  const double seconds = secondsSince(start);
  inserts.clear();
  transaction.commit();
  attachment.detach();
  std::printf("replay export=%s rows=%zu commits=%ld s=%.4f updates=%zu\n", name.c_str(), written,
              commits, seconds, updated);
  return 0;
}

int commits(const std::string& database, long count) {
  fb::Attachment attachment =
      fb::Attachment::attach(fb::ConnectionSettings::fromEnvironment(database));
  fb::Transaction transaction;
  transaction.start(attachment);
  double seconds = 0;
  {
    fb::Statement insert(attachment, transaction, tableDefinition("qrgrupo").insertSql);
    const auto start = Clock::now();
    for (long i = 1; i <= count; ++i) {
      insert.bindInt32("CADASTRO", static_cast<std::int32_t>(i));
      insert.bindText("DESCRICAO", "GRUPO");
      insert.execute(transaction);
      transaction.commitRetaining();
    }
    seconds = secondsSince(start);
  }
  transaction.commit();
  attachment.detach();
  std::printf("commits n=%ld s=%.4f\n", count, seconds);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// load, iconv, xlsx

// A resident memory figure of this process ("VmRSS", "VmHWM"), in KiB.
long statusKb(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return 0;
}

int load(const std::string& file) {
  const RegionalSettings regional = RegionalSettings::brazilian();
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  const long baseKb = statusKb("VmRSS");
  std::size_t bytes = 0;
  int rows = 0;
  double seconds = 1e300;
  for (int i = 0; i < 3; ++i) {
    Grid grid;
    const auto start = Clock::now();
    carregar_dados_grid(grid, file, regional);
    seconds = std::min(seconds, secondsSince(start));
    bytes = grid.memoryBytes();
    rows = grid.rowCount() - 1;
  }
  std::printf("load rows=%d s=%.4f grid_bytes=%zu rss_base_kb=%ld rss_peak_kb=%ld\n", rows, seconds,
              bytes, baseKb, statusKb("VmHWM"));
  return 0;
}

int convert(const std::string& file) {
  const std::string in = readFile(file);
  std::string out(in.size() * 3 + 16, '\0');
  const double seconds = bestOfThree([&] {
    iconv_t cd = iconv_open("UTF-8", "CP850");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open CP850");
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1))
      throw std::runtime_error("iconv failed");
    iconv_close(cd);
  });
  std::printf("iconv bytes=%zu s=%.4f\n", in.size(), seconds);
  return 0;
}

std::string xmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string columnName(int col) {
  std::string name;
  for (++col; col > 0; col = (col - 1) / 26) name.insert(name.begin(), 'A' + (col - 1) % 26);
  return name;
}

// Deflated at the fastest level: the workbook only has to be a real one, not a small one.
void writeZip(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& parts) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("cannot create " + path);
  for (const auto& [name, content] : parts) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    const zip_int64_t index =
        source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                              ZIP_CM_DEFLATE, 1) != 0) {
      zip_discard(archive);
      throw std::runtime_error("cannot add " + name + " to " + path);
    }
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    throw std::runtime_error("cannot write " + path);
  }
}

int writeXlsx(const std::string& dbf, const std::string& xlsx) {
  const RegionalSettings regional = RegionalSettings::brazilian();
  Grid grid;
  carregar_dados_grid(grid, dbf, regional);
  std::unordered_map<std::string, std::size_t> index;
  fixtures::XlsxParts parts;
  for (int row = 0; row < grid.rowCount(); ++row) {
    const std::string r = std::to_string(row + 1);
    parts.sheetData += "<row r=\"" + r + "\">";
    for (int col = 0; col < grid.colCount(); ++col) {
      const std::string_view text = grid.cell(col, row);
      if (text.empty()) continue;
      const auto [it, added] = index.try_emplace(std::string(text), index.size());
      if (added)
        parts.sharedStrings += "<si><t xml:space=\"preserve\">" + xmlEscaped(text) + "</t></si>";
      parts.sheetData += "<c r=\"" + columnName(col) + r + "\" t=\"s\"><v>" +
                         std::to_string(it->second) + "</v></c>";
    }
    parts.sheetData += "</row>";
  }
  writeZip(xlsx, fixtures::xlsxPartList(parts));
  std::printf("xlsx rows=%d strings=%zu\n", grid.rowCount() - 1, index.size());
  return 0;
}

int usage() {
  std::cerr << "uso: exporta-bench replay ORIGEM DESTINO EXPORTACAO GRUPOS [--bulk | --lote N]\n"
               "     exporta-bench load ARQUIVO\n"
               "     exporta-bench iconv ARQUIVO\n"
               "     exporta-bench xlsx DBF XLSX\n"
               "     exporta-bench exports\n"
               "     exporta-bench commits BANCO N\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 5 && args[0] == "replay")
      return replay(args[1], args[2], args[3], std::stol(args[4]), 1);
    if (args.size() == 6 && args[0] == "replay" && args[5] == "--bulk")
      return replay(args[1], args[2], args[3], std::stol(args[4]), 0);
    if (args.size() == 7 && args[0] == "replay" && args[5] == "--lote" && std::stol(args[6]) > 0)
      return replay(args[1], args[2], args[3], std::stol(args[4]), std::stol(args[6]));
    if (args.size() == 2 && args[0] == "load") return load(args[1]);
    if (args.size() == 2 && args[0] == "iconv") return convert(args[1]);
    if (args.size() == 3 && args[0] == "xlsx") return writeXlsx(args[1], args[2]);
    if (args.size() == 3 && args[0] == "commits") return commits(args[1], std::stol(args[2]));
    if (args.size() == 1 && args[0] == "exports") {
      for (const Exporter* e : allExporters()) std::printf("%s\n", e->name.c_str());
      return 0;
    }
    return usage();
  } catch (const std::exception& e) {
    std::cerr << "exporta-bench: " << e.what() << "\n";
    return 1;
  }
}
