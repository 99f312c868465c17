/*
 * Builds, reads back and words the control totals of an export run. The constructor makes one
 * entry per emptied table and gives a tally to each dataset that writes into one of them; the
 * destructor takes the tallies away again. The position of a table in totals_ is shared by
 * emptied_ and by the tallies, and the position of a column is shared by its sums, so neither
 * order may change after construction. Tables are marked by emptied() before readBack() queries
 * them through readFigures, and results() hands out the entries that the text functions turn into
 * lines.
 */
#include "export/run/control_totals.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "export/mapping/text_helpers.h"
#include "export/target/target_database.h"
#include "platform/firebird/sql_params.h"

namespace exporta {

namespace {

// A double is rounded to the nearest whole instead of cut, so 1049.9999 counts as 1050.
std::int64_t asWhole(const Value& v) {
  if (const auto* i = std::get_if<std::int32_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return std::llround(*d);
  return 0;  // the sum of no rows is NULL
}

// An amount of the legacy side: as many decimals as it has, up to six, at least two.
std::string amountText(double amount) {
  // to_chars ignores the locale and writes no terminating zero, so the text ends at the returned
  // pointer.
  char buffer[64];
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, amount, std::chars_format::fixed, 6).ptr;
  std::string text(buffer, end);
  // Trimming stops at point + 3, the length with two decimals: 10.004000 becomes 10.004 and
  // 10.500000 becomes 10.50.
  const std::size_t point = text.find('.');
  if (point == std::string::npos) return text + ",00";
  while (text.size() > point + 3 && text.back() == '0') text.pop_back();
  text[point] = ',';
  // A tiny negative difference such as -0.0000001 prints as -0.000000; its sign would tell
  // nothing.
  return text == "-0,00" ? "0,00" : text;
}

std::string rowsText(std::int64_t rows) { return counted(rows, "linha", "linhas"); }

}  // namespace

std::string centsText(std::int64_t cents) {
  const bool negative = cents < 0;
  // The negation is done unsigned because the lowest int64 has no positive counterpart. The sign
  // is written apart, since -5 cents divides to 0 and must still read "-0,05".
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  std::string fraction = std::to_string(magnitude % 100);
  if (fraction.size() < 2) fraction.insert(0, "0");
  return (negative ? "-" : "") + std::to_string(magnitude / 100) + "," + fraction;
}

// The row count comes first, then the columns in their order. Differences are read minus written,
// so a positive one means the table holds more than was written. An empty result also comes from a
// table that was not read back.
std::vector<TotalsDifference> totalsDifferences(const TableTotals& t) {
  std::vector<TotalsDifference> out;
  if (!t.read) return out;
  if (t.read->rows != t.written.rows)
    out.push_back({{},
                   t.table + ": a exportação gravou " + rowsText(t.written.rows) + ", a base tem " +
                       std::to_string(t.read->rows) + " (diferença " +
                       std::to_string(t.read->rows - t.written.rows) + ")"});
  for (std::size_t k = 0; k < t.columns.size(); ++k)
    if (t.read->cents[k] != t.written.cents[k])
      out.push_back({t.columns[k], t.table + "." + t.columns[k] + ": a exportação gravou soma " +
                                       centsText(t.written.cents[k]) + ", a base tem " +
                                       centsText(t.read->cents[k]) + " (diferença " +
                                       centsText(t.read->cents[k] - t.written.cents[k]) + ")"});
  return out;
}

// Needs both the figures before and the figures read back, otherwise gives no line. The first
// money column shares the line of the row count, so that line says "igual" only when both agree.
std::vector<std::string> comparisonLines(const TableTotals& t) {
  std::vector<std::string> out;
  if (!t.read || !t.before) return out;
  const auto verdict = [](bool same) { return same ? "igual" : "diferente"; };
  std::string first = t.table + ": na base: " + rowsText(t.before->rows);
  std::string second = " · a conversão gravaria: " + std::to_string(t.read->rows);
  bool same = t.before->rows == t.read->rows;
  if (!t.columns.empty()) {
    first += ", soma " + t.columns[0] + " " + centsText(t.before->cents[0]);
    second += ", soma " + t.columns[0] + " " + centsText(t.read->cents[0]);
    same = same && t.before->cents[0] == t.read->cents[0];
  }
  out.push_back(first + second + " · " + verdict(same));
  for (std::size_t k = 1; k < t.columns.size(); ++k)
    out.push_back(t.table + "." + t.columns[k] + ": na base: soma " +
                  centsText(t.before->cents[k]) + " · a conversão gravaria: soma " +
                  centsText(t.read->cents[k]) + " · " +
                  verdict(t.before->cents[k] == t.read->cents[k]));
  return out;
}

// The rounding is written minus legacy: 10.006 in the file and 1001 cents written give 10.01 -
// 10.006, shown as "0,004". A negative one means less was stored than the file held.
std::vector<std::string> legacyLines(const TableTotals& t) {
  std::vector<std::string> out;
  for (std::size_t k = 0; k < t.columns.size(); ++k) {
    const double written = static_cast<double>(t.written.cents[k]) / 100;
    out.push_back(t.table + "." + t.columns[k] + ": no arquivo " + amountText(t.legacy[k]) +
                  ", gravado " + centsText(t.written.cents[k]) + " (arredondamento " +
                  amountText(written - t.legacy[k]) + ")");
  }
  return out;
}

ControlTotals::ControlTotals(TargetDatabase& db, const std::vector<std::string>& tablesEmptied,
                             const std::vector<std::string>& datasets,
                             const std::vector<MoneyColumns>& money)
    : db_(db) {
  const auto fail = [](const std::string& what) {
    throw std::logic_error("Conferência mal definida: " + what);
  };
  for (const std::string& table : tablesEmptied) {
    // These names are later joined into the SQL text of readFigures, so a bad one stops the run
    // here.
    if (!isPlainName(table)) fail("nome de tabela inválido: " + table);
    totals_.push_back({upperAscii(table), {}, {}, {}, std::nullopt, std::nullopt});
  }
  // Position of a table in totals_. fail always throws, so the last return is never reached.
  const auto tableIndex = [&](std::string_view table) {
    for (std::size_t i = 0; i < totals_.size(); ++i)
      if (fb::sameName(totals_[i].table, table)) return i;
    fail("a tabela " + std::string(table) + " não é esvaziada pela exportação");
    return std::size_t{0};
  };
  for (const MoneyColumns& m : money) {
    TableTotals& t = totals_[tableIndex(m.table)];
    for (const std::string& column : m.columns) {
      if (!isPlainName(column)) fail("nome de coluna inválido: " + column);
      // Columns are appended, so two entries for one table add up, and the sums below are sized
      // for all its columns so far.
      t.columns.push_back(column);
    }
    t.written.cents.assign(t.columns.size(), 0);
    t.legacy.assign(t.columns.size(), 0.0);
  }
  for (TableTotals& t : totals_) {
    t.written.cents.resize(t.columns.size());
    t.legacy.resize(t.columns.size());
  }
  tallies_.reserve(datasets.size());
  // Runs parallel to tallies_: the same index is the same dataset.
  std::vector<Dataset*> tallied;
  for (const std::string& name : datasets) {
    Dataset& dataset = db.dataset(name);
    // A table the run does not empty holds rows of others: there is nothing to compare.
    const auto owned = std::find_if(totals_.begin(), totals_.end(), [&](const TableTotals& t) {
      return fb::sameName(t.table, dataset.definition().table);
    });
    if (owned == totals_.end()) continue;
    const auto table = static_cast<std::size_t>(owned - totals_.begin());
    std::vector<const Field*> fields;
    for (const std::string& column : totals_[table].columns) {
      // Fields are gathered in the order of the table's columns, so a field's position is also
      // that of its sum.
      const Field& field = dataset.field(column);
      if (field.kind() != ColumnKind::Float)
        fail(totals_[table].table + "." + column + " não é uma coluna de valores");
      fields.push_back(&field);
    }
    tallies_.emplace_back(table, std::move(fields));
    tallied.push_back(&dataset);
  }
  db.assigning = {};  // looking the fields up is no assignment
  emptied_.assign(totals_.size(), false);
  // Attached only once nothing more can fail and tallies_ has stopped growing. A throw earlier
  // would skip the destructor and leave datasets pointing at destroyed tallies; a later growth of
  // tallies_ would move the tallies away from these pointers.
  for (std::size_t i = 0; i < tallies_.size(); ++i) tallied[i]->setTally(&tallies_[i]);
  tallied_ = std::move(tallied);
}

// The datasets must still exist here, so the database has to outlive this object.
ControlTotals::~ControlTotals() {
  for (Dataset* dataset : tallied_) dataset->setTally(nullptr);
}

// For PRODUTO and PRECO the query is "select count(*) as linhas, sum(cast(round(PRECO * 100) as
// bigint)) as soma0 from PRODUTO". Each row is rounded to whole cents before the sum, so binary
// fractions do not pile up: 1.15 * 100 may be 114.99999999999999 and still counts as 115.
TableFigures readFigures(TargetDatabase& db, const std::string& table,
                         const std::vector<std::string>& columns) {
  // SQL parameters cannot stand for table or column names, so they are checked before being joined
  // in.
  if (!isPlainName(table)) throw std::invalid_argument("Nome de tabela inválido: " + table);
  std::string sql = "select count(*) as linhas";
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (!isPlainName(columns[k]))
      throw std::invalid_argument("Nome de coluna inválido: " + columns[k]);
    sql += ", sum(cast(round(" + columns[k] + " * 100) as bigint)) as soma" + std::to_string(k);
  }
  sql += " from " + table;
  auto query = db.prepare(sql);
  // An aggregate without GROUP BY gives one row even for an empty table: count 0 and NULL sums,
  // which become 0.
  query->open();
  TableFigures figures;
  figures.rows = asWhole(query->column("linhas"));
  for (std::size_t k = 0; k < columns.size(); ++k)
    figures.cents.push_back(asWhole(query->column("soma" + std::to_string(k))));
  return figures;
}

// Has to run before the tables are emptied, or the figures would no longer be those from before.
void ControlTotals::readBefore() {
  for (TableTotals& t : totals_) t.before = readFigures(db_, t.table, t.columns);
}

// Replaces what readBefore stored, so it belongs after it; a table outside this run is ignored.
void ControlTotals::setBefore(std::string_view table, const TableFigures& figures) {
  for (TableTotals& t : totals_)
    if (fb::sameName(t.table, table)) t.before = figures;
}

// The mark decides what readBack queries and what results returns. An unknown name changes
// nothing.
void ControlTotals::emptied(std::string_view table) {
  for (std::size_t i = 0; i < totals_.size(); ++i)
    if (fb::sameName(totals_[i].table, table)) emptied_[i] = true;
}

void ControlTotals::readBack() {
  for (std::size_t i = 0; i < totals_.size(); ++i)
    if (emptied_[i]) totals_[i].read = readFigures(db_, totals_[i].table, totals_[i].columns);
}

// Returns copies; taken before readBack, they have no read figures and so show no differences.
std::vector<TableTotals> ControlTotals::results() const {
  std::vector<TableTotals> out;
  for (std::size_t i = 0; i < totals_.size(); ++i)
    if (emptied_[i]) out.push_back(totals_[i]);
  return out;
}

}  // namespace exporta
