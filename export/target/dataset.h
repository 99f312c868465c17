#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "export/mapping/convert.h"
#include "export/mapping/vocabulary.h"
#include "export/target/table_definitions.h"

namespace exporta {

class TargetDatabase;
class Dataset;
class Field;

// What a row body is writing, so that an error can tell where it happened: the dataset, and
// the field being assigned (none: the dataset's write itself).
struct Assigning {
  const Dataset* dataset = nullptr;
  const Field* field = nullptr;
};
class TableTally;

// Told of every text from a legacy cell that a field cuts to its column's width, as the field
// takes it.
class TextCutSink {
 public:
  // The field holds the cut text; `length` is the text's own, in characters.
  virtual void textCut(const Field& field, std::size_t length) = 0;

 protected:
  ~TextCutSink() = default;
};

using Value = std::variant<std::monostate, std::int32_t, double, std::string, DateTime>;

// A dataset's own failure (unknown field, required field, type mismatch); the message is the
// user-facing text.
class DatasetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A column of the pending (or current) record of a target dataset.
class Field {
 public:
  Field(const ColumnDef& def, const Dataset& dataset, Assigning& assigning,
        const RegionalSettings& regional);
  // A field of no dataset (the assignment rules on their own): it tells no one it is assigned.
  Field(const ColumnDef& def, const RegionalSettings& regional);

  const std::string& name() const { return def_.name; }
  ColumnKind kind() const { return def_.kind; }

  // Assignment rules: empty text stores NULL; text is cut to the width in characters; text to
  // numeric and date-time columns is parsed with the regional settings. A value from a cell
  // (a Text, a Whole, a Found) leaves its column with the field; any other leaves none.
  void asText(std::string_view text);
  // A 2dp text also leaves the amount it was rounded from, for the control totals.
  void asText(const Text& text);
  void asInteger(std::int32_t value);
  void asInteger(Whole value);
  void asFloat(double value);
  void asVariant(std::optional<std::int32_t> value);
  void asVariant(const Found& found);
  // The field is about to take a value worked out of the cell (num, then 2dp): an error on the
  // way is this field's.
  void receiving(const Text& cell) {
    mark();
    column_ = cell.column();
  }
  // The grid column of the value the field holds (or the one it was last given); -1: none.
  int column() const { return column_; }

  bool isNull() const;
  // A number column's amount before its rounding to 2dp (its value when it was not rounded);
  // 0 for NULL.
  double unroundedAmount() const;
  std::int32_t readInteger() const;  // NULL reads 0
  std::string readText() const;      // NULL reads ""

  const Value& value() const { return value_; }
  void clear() {
    value_ = std::monostate{};
    column_ = -1;
    unrounded_ = kNotRounded;
  }
  void set(Value v) {
    value_ = std::move(v);
    column_ = -1;
    unrounded_ = kNotRounded;
  }
  Value take() {
    column_ = -1;
    unrounded_ = kNotRounded;
    return std::exchange(value_, std::monostate{});
  }
  bool required() const { return def_.required; }
  int width() const { return def_.width; }
  // Text is cut to the width of the column in the database it is bound to.
  void setWidth(int width) { def_.width = width; }

 private:
  void mark() {
    if (assigning_) *assigning_ = {dataset_, this};
  }
  void assignText(std::string_view text);
  void cut(std::string_view text) const;

  ColumnDef def_;
  const Dataset* dataset_ = nullptr;
  Assigning* assigning_ = nullptr;
  const RegionalSettings* regional_;
  Value value_;
  int column_ = -1;
  static constexpr double kNotRounded = std::numeric_limits<double>::quiet_NaN();
  double unrounded_ = kNotRounded;
};

// A target dataset bound to one table by its statements. Open prepares them once; append
// starts a record with every column NULL; post checks the required columns and runs the
// insert (or, in edit state, the modify statement) at once. Nothing is committed here.
class Dataset {
 public:
  enum class State { Browse, Insert, Edit };

  Dataset(TargetDatabase& db, const TableDef& def, const RegionalSettings& regional);
  ~Dataset();
  Dataset(const Dataset&) = delete;
  Dataset& operator=(const Dataset&) = delete;

  const std::string& name() const { return def_.dataset; }
  const TableDef& definition() const { return def_; }

  // Runs the select and checks every column by name and kind. Opening an open dataset does
  // nothing. Connects on demand.
  void open();
  bool isOpen() const;
  void close();  // keeps the prepared statements for the next open
  // Closes and lets go of the prepared statements: the connection is about to close.
  void release();

  void append();  // discards any pending record first
  void edit();    // current row into edit state
  // A row known to exist into edit state without selecting it: the key columns hold the given
  // values, every other column NULL, so that post runs the modify statement for that row.
  void editRow(std::initializer_list<std::pair<std::string_view, Value>> key);
  void post();
  void cancel();
  State state() const { return state_; }

  // Case-insensitive; throws "<dataset>: Field 'X' not found".
  Field& field(std::string_view name);
  // The same without marking it as assigned; nullptr when there is none.
  const Field* findField(std::string_view name) const;

  // Counts the rows this dataset inserts and sums their money columns; null: none.
  void setTally(TableTally* tally);
  // Where a field of this dataset tells of a text it cut (TargetDatabase::textCuts).
  TextCutSink* textCuts() const;

  // Select-statement parameters (qrnota): set while closed, used by the next open.
  void setParam(std::string_view name, Value value);
  // Rows fetched by the last open: above 0 exactly when the select returned a row. Only the
  // first row is fetched (it is the one edit works on), so this is 0 or 1. Posted rows are not
  // kept: the dataset holds no record cache.
  int recordCount() const;

 private:
  struct Impl;
  TargetDatabase& db_;
  const TableDef& def_;
  const RegionalSettings& regional_;
  std::vector<Field> fields_;
  // Where field() looks first (see there).
  std::size_t nextField_ = 0;
  struct RecentName {
    const char* name = nullptr;
    std::size_t field = 0;
  };
  static constexpr int kRecentBits = 8;
  std::array<RecentName, std::size_t{1} << kRecentBits> recentNames_{};
  State state_ = State::Browse;
  std::unique_ptr<Impl> impl_;
};

}  // namespace exporta
