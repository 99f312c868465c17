/*
 * Holds one current row of a target table as typed fields and moves it to and from Firebird
 * through prepared statements. open prepares them and loads the first row; append, edit or editRow
 * then starts a pending record, the caller assigns through field, and post binds the fields to the
 * insert or modify statement and hands it to the database. cancel brings back the row that was set
 * aside. Since a write may still be waiting in the database object after post, statements are not
 * bound or queried again before it has run. Datasets of one database share its "assigning" mark,
 * which tells the dataset and field being worked on.
 */
#include "export/target/dataset.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "export/mapping/text_helpers.h"
#include "export/target/tallies.h"
#include "export/target/target_database.h"
#include "export/target/target_database_handles.h"
#include "platform/firebird/sql_params.h"

namespace exporta {

namespace {

// Uses the same words as typeName where the two overlap, so that both sides of open's type
// mismatch message read alike.
const char* kindName(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::Integer:
      return "Integer";
    case ColumnKind::Float:
      return "Float";
    case ColumnKind::DateTime:
      return "DateTime";
    case ColumnKind::Text:
      return "String";
  }
  return "Unknown";
}

// The names the dataset layer gives the server's column types.
const char* typeName(fb::SqlType type) {
  switch (type) {
    case fb::SqlType::SmallInt:
      return "SmallInt";
    case fb::SqlType::Integer:
      return "Integer";
    case fb::SqlType::BigInt:
      return "LargeInt";
    case fb::SqlType::Float:
    case fb::SqlType::Double:
      return "Float";
    case fb::SqlType::Numeric:
      return "BCD";
    case fb::SqlType::Char:
    case fb::SqlType::VarChar:
      return "String";
    case fb::SqlType::Date:
      return "Date";
    case fb::SqlType::Time:
      return "Time";
    case fb::SqlType::Timestamp:
      return "DateTime";
    case fb::SqlType::Blob:
      return "Blob";
    case fb::SqlType::TextBlob:
      return "Memo";
    case fb::SqlType::Boolean:
      return "Boolean";
    case fb::SqlType::Other:
      break;
  }
  return "Unknown";
}

// A Numeric column belongs to Float and not to Integer, and Time, Boolean and both blob types fit
// no kind, so a field mapped to one of them makes open fail.
bool compatible(ColumnKind kind, fb::SqlType type) {
  using T = fb::SqlType;
  switch (kind) {
    case ColumnKind::Integer:
      return type == T::SmallInt || type == T::Integer || type == T::BigInt;
    case ColumnKind::Float:
      return type == T::Float || type == T::Double || type == T::Numeric;
    case ColumnKind::DateTime:
      return type == T::Timestamp || type == T::Date;
    case ColumnKind::Text:
      return type == T::Char || type == T::VarChar;
  }
  return false;
}

DateTime toDateTime(const fb::Timestamp& t) {
  return {t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond};
}

// A number as the runtime writes it for display: up to 15 significant digits, regional
// separator.
std::string floatText(double v, const RegionalSettings& regional) {
  // to_chars writes a point whatever the process locale, and no thousands separators, so swapping
  // that one character is enough: 1234.5 becomes "1234,5" under a comma setting. Fifteen digits
  // also hide binary noise, so 0.1 + 0.2 reads "0.3".
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15).ptr;
  std::string text(buf, end);
  for (char& c : text)
    if (c == '.') c = regional.decimalSeparator;
  return text;
}

std::string dateTimeText(const DateTime& d, const RegionalSettings& regional) {
  char part[3][8];
  std::snprintf(part[0], sizeof part[0], "%02d", d.day);
  std::snprintf(part[1], sizeof part[1], "%02d", d.month);
  if (regional.fourDigitYear)
    std::snprintf(part[2], sizeof part[2], "%04d", d.year);
  else
    std::snprintf(part[2], sizeof part[2], "%02d", d.year % 100);
  // The parts are stored as day, month, year and only their order varies: 5 March 2024 is
  // "05/03/2024" day first and "2024/03/05" year first, with a slash as separator.
  const char* order[3] = {part[0], part[1], part[2]};
  using Order = RegionalSettings::DateOrder;
  switch (regional.dateOrder) {
    case Order::DayMonthYear:
      order[0] = part[0], order[1] = part[1], order[2] = part[2];
      break;
    case Order::MonthDayYear:
      order[0] = part[1], order[1] = part[0], order[2] = part[2];
      break;
    case Order::YearMonthDay:
      order[0] = part[2], order[1] = part[1], order[2] = part[0];
      break;
  }
  std::string text =
      std::string(order[0]) + regional.dateSeparator + order[1] + regional.dateSeparator + order[2];
  // Midnight is shown as a bare date. Milliseconds are not printed, but they alone are enough to
  // bring out the time: half a second past midnight shows " 00:00:00".
  if (d.hour || d.minute || d.second || d.millisecond) {
    char time[16];
    std::snprintf(time, sizeof time, " %02d%c%02d%c%02d", d.hour, regional.timeSeparator, d.minute,
                  regional.timeSeparator, d.second);
    text += time;
  }
  return text;
}

// A date-time held as days since 30/12/1899 with the time of day as the fraction.
DateTime fromDays(double days) {
  using namespace std::chrono;
  // 1.5 splits into day 1 and fraction 0.5, which is 31/12/1899 at 12:00. floor keeps the fraction
  // from going negative for days before the base date.
  const double whole = std::floor(days);
  const sys_days date =
      sys_days(1899y / December / 30) + std::chrono::days(static_cast<int>(whole));
  const year_month_day ymd(date);
  long long ms = std::llround((days - whole) * 86400000.0);
  // Rounding can reach a full day: a fraction of 0.999999999999 gives 86400000 ms, which would
  // come out as hour 24. It is held at 23:59:59.999, so the date does not move.
  if (ms >= 86400000) ms = 86399999;
  DateTime d;
  d.year = static_cast<int>(ymd.year());
  d.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  d.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  d.hour = static_cast<int>(ms / 3600000);
  d.minute = static_cast<int>(ms / 60000 % 60);
  d.second = static_cast<int>(ms / 1000 % 60);
  d.millisecond = static_cast<int>(ms % 1000);
  return d;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Field

Field::Field(const ColumnDef& def, const Dataset& dataset, Assigning& assigning,
             const RegionalSettings& regional)
    : def_(def), dataset_(&dataset), assigning_(&assigning), regional_(&regional) {}

// A field that stands outside a dataset; cut allows for this before it looks for a sink.
Field::Field(const ColumnDef& def, const RegionalSettings& regional)
    : def_(def), regional_(&regional) {}

void Field::asText(std::string_view text) {
  mark();
  // -1 says that the value came from no legacy cell. It is set before assignText because cut,
  // called from there, reads it.
  column_ = -1;
  assignText(text);
}

void Field::asText(const Text& text) {
  mark();
  column_ = text.column();
  // Must come before unrounded_ is set, since assignText resets it to kNotRounded.
  assignText(text.str());
  // A 2dp text also leaves the amount it was rounded from, for the control totals.
  if (const auto amount = text.unrounded()) unrounded_ = *amount;
}

// Empty text becomes null for every kind, text columns included. A text that does not convert
// throws before value_ is changed, so the field keeps its former value.
void Field::assignText(std::string_view text) {
  unrounded_ = kNotRounded;
  if (text.empty()) {
    value_ = std::monostate{};
    return;
  }
  switch (def_.kind) {
    case ColumnKind::Text: {
      // The width counts characters, while the sizes compared next are in bytes; they differ
      // exactly when something was dropped. With a width of 5, "Tintas" is kept as "Tinta". A
      // width of 0 means no limit.
      const std::string_view kept =
          def_.width > 0 ? firstCharacters(text, static_cast<std::size_t>(def_.width)) : text;
      // Told before the shortened text is stored, so the field still holds its former value while
      // the sink runs; the full length travels as an argument.
      if (kept.size() != text.size()) cut(text);
      // Reuses the buffer a text of the previous record left, if any.
      if (auto* s = std::get_if<std::string>(&value_))
        s->assign(kept);
      else
        value_ = std::string(kept);
      return;
    }
    case ColumnKind::Integer:
      if (const auto v = tryParseIntegerField(text)) {
        value_ = *v;
        return;
      }
      throw ConversionError("'" + std::string(text) + "' is not a valid integer value for field '" +
                            def_.name + "'");
    case ColumnKind::Float:
      if (const auto v = tryParseNum(text, *regional_)) {
        value_ = *v;
        return;
      }
      throw ConversionError("'" + std::string(text) +
                            "' is not a valid floating point value for field '" + def_.name + "'");
    case ColumnKind::DateTime:
      if (const auto v = tryParseDateTime(text, *regional_, currentYear())) {
        value_ = *v;
        return;
      }
      throw ConversionError("'" + std::string(text) + "' is not a valid date and time");
  }
}

// Rare: the count and its places cost nothing on the rows whose texts fit. Only a value from a
// legacy cell is told: a constant of the mapping is cut the same way on every shop.
void Field::cut(std::string_view text) const {
  if (column_ < 0) return;
  if (TextCutSink* sink = dataset_ ? dataset_->textCuts() : nullptr)
    sink->textCut(*this, characterCount(text));
}

void Field::asInteger(Whole value) {
  asInteger(value.value);
  // Set last, because the plain overload resets the column to -1.
  column_ = value.column;
}

// A text column takes the digits through assignText, so its width applies to them too. A date
// column refuses an integer, although asFloat accepts a number of days.
void Field::asInteger(std::int32_t value) {
  mark();
  column_ = -1;
  unrounded_ = kNotRounded;
  switch (def_.kind) {
    case ColumnKind::Integer:
      value_ = value;
      return;
    case ColumnKind::Float:
      value_ = static_cast<double>(value);
      return;
    case ColumnKind::Text:
      assignText(std::to_string(value));
      return;
    case ColumnKind::DateTime:
      break;
  }
  throw DatasetError("Cannot access field '" + def_.name + "' as type Integer");
}

void Field::asFloat(double value) {
  mark();
  column_ = -1;
  unrounded_ = kNotRounded;
  switch (def_.kind) {
    case ColumnKind::Float:
      value_ = value;
      return;
    case ColumnKind::Integer: {
      // In the default rounding mode halves go to the even neighbour: 2.5 becomes 2 and 3.5
      // becomes 4.
      const double rounded = std::nearbyint(value);
      // Written as a negated range test so that NaN, for which both comparisons are false, is
      // refused too. The test has to precede the cast, which is undefined for a value out of
      // range.
      if (!(rounded >= std::numeric_limits<std::int32_t>::min() &&
            rounded <= std::numeric_limits<std::int32_t>::max()))
        throw ConversionError("'" + floatText(value, *regional_) +
                              "' is not a valid integer value for field '" + def_.name + "'");
      value_ = static_cast<std::int32_t>(rounded);
      return;
    }
    case ColumnKind::Text:
      assignText(floatText(value, *regional_));
      return;
    case ColumnKind::DateTime:
      value_ = fromDays(value);
      return;
  }
}

// No value means null, not 0. The early return leaves mark to asInteger, so each path marks the
// field once.
void Field::asVariant(std::optional<std::int32_t> value) {
  unrounded_ = kNotRounded;
  if (value) return asInteger(*value);
  mark();
  column_ = -1;
  value_ = std::monostate{};
}

void Field::asVariant(const Found& found) {
  asVariant(found.code);
  column_ = found.column;
}

bool Field::isNull() const { return std::holds_alternative<std::monostate>(value_); }

double Field::unroundedAmount() const {
  // False only for NaN, so this works as long as kNotRounded is NaN. For a text rounded from
  // 10.125 the result is 10.125, although the field holds the rounded number; without such an
  // amount the stored number serves, and a null, text or date counts as 0.
  if (unrounded_ == unrounded_) return unrounded_;
  if (const auto* d = std::get_if<double>(&value_)) return *d;
  if (const auto* i = std::get_if<std::int32_t>(&value_)) return *i;
  return 0;
}

std::int32_t Field::readInteger() const {
  // The cases are positions in the Value variant: null, integer, double, text, date-time.
  // Reordering its alternatives would silently change what is read here and in readText. Null
  // reads as 0, and a double is rounded and range-checked as in asFloat.
  switch (value_.index()) {
    case 0:
      return 0;
    case 1:
      return std::get<std::int32_t>(value_);
    case 2: {
      const double rounded = std::nearbyint(std::get<double>(value_));
      if (rounded >= std::numeric_limits<std::int32_t>::min() &&
          rounded <= std::numeric_limits<std::int32_t>::max())
        return static_cast<std::int32_t>(rounded);
      throw ConversionError("'" + floatText(std::get<double>(value_), *regional_) +
                            "' is not a valid integer value");
    }
    case 3:
      return parseInt(std::get<std::string>(value_));
    default:
      throw DatasetError("Cannot access field '" + def_.name + "' as type Integer");
  }
}

std::string Field::readText() const {
  switch (value_.index()) {
    case 1:
      return std::to_string(std::get<std::int32_t>(value_));
    case 2:
      return floatText(std::get<double>(value_), *regional_);
    case 3:
      return std::get<std::string>(value_);
    case 4:
      return dateTimeText(std::get<DateTime>(value_), *regional_);
    // Null gives an empty text, which assignText would turn back into null.
    default:
      return {};
  }
}

// ---------------------------------------------------------------------------------------------
// Dataset

struct Dataset::Impl {
  // Links a statement's parameter to an index in fields_, worked out once by name in open so that
  // post binds without searching.
  struct Bind {
    unsigned position;
    std::size_t field;
  };

  std::unique_ptr<fb::Statement> select;
  std::unique_ptr<fb::Statement> insert;
  // Stays null when the table definition has no modify SQL; post then refuses an edited record as
  // read-only.
  std::unique_ptr<fb::Statement> modify;
  std::vector<int> selectColumn;  // per field, its column in the select's result
  std::vector<Bind> insertBinds;
  std::vector<Bind> modifyBinds;
  std::vector<std::pair<std::string, Value>> params;

  TableTally* tally = nullptr;
  bool open = false;
  bool hasRow = false;  // there is a current row (fetched, or the last one posted)
  int recordCount = 0;
  // Runs parallel to the dataset's fields, one slot per field, and savedRow tells whether the
  // slots hold a real row or there was none to save.
  std::vector<Value> saved;  // the current row while a record is pending
  bool savedRow = false;

  // Asking the select alone is enough, because open prepares the statements together and a failure
  // on the way drops them all.
  bool prepared() const { return select && select->isValid(); }
  // The column and bind lists go with the statements: they hold positions in them, and open
  // appends to the lists, so leftovers would be bound twice. Parameters set by the caller survive.
  void drop() {
    select.reset();
    insert.reset();
    modify.reset();
    selectColumn.clear();
    insertBinds.clear();
    modifyBinds.clear();
  }
};

Dataset::Dataset(TargetDatabase& db, const TableDef& def, const RegionalSettings& regional)
    : db_(db), def_(def), regional_(regional), impl_(std::make_unique<Impl>()) {
  // References and pointers to the fields are handed out by field and kept in the "assigning"
  // mark, so the vector must not grow after construction.
  fields_.reserve(def_.columns.size());
  for (const ColumnDef& column : def_.columns)
    fields_.emplace_back(column, *this, db_.assigning, regional_);
  impl_->saved.resize(fields_.size());
}

Dataset::~Dataset() = default;

Field& Dataset::field(std::string_view name) {
  // Row bodies assign in about column order, row after row, naming fields with literals: the
  // field after the last one found, else the field last found at the name's address, else a
  // search from there. The same address may hold another name by now: the name decides.
  const std::size_t n = fields_.size();
  // After the last column the guess wraps to the first, which is where the next row usually
  // starts.
  std::size_t i = nextField_ < n ? nextField_ : 0;
  if (n == 0 || !fb::sameName(fields_[i].name(), name)) {
    const std::uint64_t address = reinterpret_cast<std::uintptr_t>(name.data());
    // The multiplication spreads nearby addresses and the shift keeps the top kRecentBits bits as
    // the slot number, so recentNames_ needs one slot for each value of those bits.
    RecentName& recent = recentNames_[(address * 0x9E3779B97F4A7C15u) >> (64 - kRecentBits)];
    // Two addresses may share a slot, so the stored address is compared before the stored index is
    // used. A slot is filled only after a match, which keeps that index within fields_.
    if (recent.name == name.data() && fb::sameName(fields_[recent.field].name(), name)) {
      i = recent.field;
    } else {
      // Starts at 1 because the field at i has already been tried: with 4 fields and i = 2 it
      // visits 3, 0 and 1. With no fields at all the loop is skipped and the error follows.
      std::size_t k = 1;
      while (k < n && !fb::sameName(fields_[(i + k) % n].name(), name)) ++k;
      if (k >= n)
        throw DatasetError(def_.dataset + ": Field '" + std::string(name) + "' not found");
      i = (i + k) % n;
      recent = {name.data(), i};
    }
  }
  nextField_ = i + 1;
  db_.assigning = {this, &fields_[i]};
  return fields_[i];
}

// Unlike field, a missing name gives null, and neither the guess for the next lookup nor the
// "assigning" mark changes.
const Field* Dataset::findField(std::string_view name) const {
  for (const Field& f : fields_)
    if (fb::sameName(f.name(), name)) return &f;
  return nullptr;
}

// Takes effect at the next open that runs the select; a dataset already open must be closed first.
// Names are kept unique here, so open finds at most one value for each.
void Dataset::setParam(std::string_view name, Value value) {
  for (auto& [n, v] : impl_->params) {
    if (fb::sameName(n, name)) {
      v = std::move(value);
      return;
    }
  }
  impl_->params.emplace_back(std::string(name), std::move(value));
}

int Dataset::recordCount() const { return impl_->recordCount; }

void Dataset::setTally(TableTally* tally) { impl_->tally = tally; }

TextCutSink* Dataset::textCuts() const { return db_.textCuts; }

bool Dataset::isOpen() const { return impl_->open; }

void Dataset::open() {
  // An open dataset is not read again; close it first to see changed parameters or rows.
  if (impl_->open) return;
  db_.ensureConnected();
  TargetDatabase::Handles& h = db_.handles();
  Impl& m = *impl_;

  // close keeps the statements, so a lookup repeated for many records pays for the preparation
  // once; release forces it anew.
  if (!m.prepared()) {
    m.drop();
    try {
      m.select = std::make_unique<fb::Statement>(h.attachment, h.transaction, def_.selectSql);
      // Every column must come back by name and with a kind its values can take.
      for (const Field& f : fields_) {
        const int column = m.select->columnIndex(f.name());
        if (column < 0) throw DatasetError(def_.dataset + ": Field '" + f.name() + "' not found");
        const fb::SqlType actual = m.select->columnType(static_cast<unsigned>(column));
        if (!compatible(f.kind(), actual))
          throw DatasetError(def_.dataset + ": Type mismatch for field '" + f.name() +
                             "', expecting: " + kindName(f.kind()) +
                             " actual: " + typeName(actual));
        m.selectColumn.push_back(column);
      }
      // The server's column length replaces the width from the table definition, so texts are cut
      // to what the real column holds.
      for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].kind() == ColumnKind::Text)
          fields_[i].setWidth(
              static_cast<int>(m.select->columnLength(static_cast<unsigned>(m.selectColumn[i]))));
      const auto prepareWrite = [&](const std::string& sql, std::vector<Impl::Bind>& binds) {
        auto statement = std::make_unique<fb::Statement>(h.attachment, h.transaction, sql);
        for (unsigned p = 0; p < statement->paramCount(); ++p) {
          const std::string& name = statement->paramName(p);
          std::size_t index = 0;
          while (index < fields_.size() && !fb::sameName(fields_[index].name(), name)) ++index;
          if (index == fields_.size())
            throw DatasetError(def_.dataset + ": Field '" + name + "' not found");
          binds.push_back({p, index});
        }
        return statement;
      };
      m.insert = prepareWrite(def_.insertSql, m.insertBinds);
      if (!def_.modifySql.empty()) m.modify = prepareWrite(def_.modifySql, m.modifyBinds);
    } catch (...) {
      // Without this, a failing insert would leave a valid select behind, and the next open would
      // take the dataset for prepared with its write statements missing.
      m.drop();
      throw;
    }
  }

  // A write still waiting has to run before the cursor opens, or the select would not see that
  // record.
  db_.runWaitingWrite();
  fb::Statement& select = *m.select;
  for (unsigned p = 0; p < select.paramCount(); ++p) {
    const Value* value = nullptr;
    for (const auto& [name, v] : m.params)
      if (fb::sameName(name, select.paramName(p))) value = &v;
    if (value)
      bindValue(select, p, *value);
    else
      select.setNull(p);
  }
  select.openCursor(h.transaction);
  bool row = false;
  try {
    row = select.fetch();
  } catch (...) {
    select.closeCursor();
    throw;
  }
  // Only the first row is wanted; the cursor does not outlive the open.
  select.closeCursor();

  for (std::size_t i = 0; i < fields_.size(); ++i) {
    Field& f = fields_[i];
    const auto column = static_cast<unsigned>(m.selectColumn[i]);
    if (!row || select.isNull(column)) {
      f.clear();
      continue;
    }
    switch (f.kind()) {
      case ColumnKind::Integer:
        f.set(static_cast<std::int32_t>(select.getInt64(column)));
        break;
      case ColumnKind::Float:
        f.set(select.getDouble(column));
        break;
      case ColumnKind::DateTime:
        f.set(toDateTime(select.getTimestamp(column)));
        break;
      case ColumnKind::Text:
        f.set(select.getText(column));
        break;
    }
  }
  m.hasRow = row;
  // Further matching rows are not counted, so this tells whether a row was found, not how many
  // there are.
  m.recordCount = row ? 1 : 0;
  m.savedRow = false;
  state_ = State::Browse;
  m.open = true;
}

// A pending record is dropped without being posted or restored. Statements and parameters stay for
// the next open.
void Dataset::close() {
  Impl& m = *impl_;
  state_ = State::Browse;
  for (Field& f : fields_) f.clear();
  for (Value& v : m.saved) v = std::monostate{};
  m.savedRow = false;
  m.hasRow = false;
  m.recordCount = 0;
  m.open = false;
}

void Dataset::release() {
  close();
  impl_->drop();
}

void Dataset::append() {
  Impl& m = *impl_;
  if (!m.open)
    throw DatasetError(def_.dataset + ": Cannot perform this operation on a closed dataset");
  // An unposted record is discarded, not written; the row it had set aside comes back first and is
  // then the one saved below.
  if (state_ != State::Browse) cancel();
  db_.runWaitingWriteOf(*this);
  // The current row steps aside so that cancel can bring it back.
  for (std::size_t i = 0; i < fields_.size(); ++i) m.saved[i] = fields_[i].take();
  // With no current row this is false, and cancel then clears the fields instead of restoring
  // them.
  m.savedRow = m.hasRow;
  state_ = State::Insert;
}

void Dataset::edit() {
  Impl& m = *impl_;
  if (!m.open)
    throw DatasetError(def_.dataset + ": Cannot perform this operation on a closed dataset");
  // A second edit, or one during an insert, must not save again: it would overwrite the set-aside
  // row with half-assigned values.
  if (state_ != State::Browse) return;
  if (!m.hasRow)
    throw DatasetError(def_.dataset + ": Cannot perform this operation on an empty dataset");
  // Copied and not taken, because the record being edited starts from the current values and the
  // modify statement binds fields that were not reassigned as well.
  for (std::size_t i = 0; i < fields_.size(); ++i) m.saved[i] = fields_[i].value();
  m.savedRow = true;
  state_ = State::Edit;
}

// Edits a row known by its key without selecting it. The other fields start as null, so every
// column the modify statement writes has to be assigned before post, or it is written as null.
void Dataset::editRow(std::initializer_list<std::pair<std::string_view, Value>> key) {
  Impl& m = *impl_;
  if (!m.open)
    throw DatasetError(def_.dataset + ": Cannot perform this operation on a closed dataset");
  std::vector<Field*> keyFields;
  // All names are looked up before anything changes, so an unknown one throws with the pending
  // record and current row intact.
  for (const auto& [name, value] : key) keyFields.push_back(&field(name));
  // Has to come before the key is filled in, since it restores the old row over the fields. It
  // also leaves the Browse state, without which edit would return early and save nothing.
  cancel();
  for (Field& f : fields_) f.clear();
  auto value = key.begin();
  for (Field* f : keyFields) f->set((value++)->second);
  // That row is the current one now, as if selected; cancel brings it back as given.
  m.hasRow = true;
  edit();
}

void Dataset::cancel() {
  Impl& m = *impl_;
  if (state_ == State::Browse) return;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (m.savedRow)
      fields_[i].set(std::move(m.saved[i]));
    else
      fields_[i].clear();
    m.saved[i] = std::monostate{};
  }
  m.savedRow = false;
  state_ = State::Browse;
}

void Dataset::post() {
  if (state_ == State::Browse) return;
  // An empty text counts as missing here, because assignText stores it as null. The check precedes
  // any binding, and the record stays pending, so the caller can supply the value and post again.
  for (const Field& f : fields_)
    if (f.required() && f.isNull()) {
      db_.assigning = {this, &f};
      throw DatasetError("Field '" + f.name() + "' must have a value");
    }
  // From here on a failure concerns the record as a whole, so the mark names no field.
  db_.assigning = {this, nullptr};

  Impl& m = *impl_;
  const bool inserting = state_ == State::Insert;
  fb::Statement* statement = inserting ? m.insert.get() : m.modify.get();
  if (!statement) throw DatasetError(def_.dataset + ": Cannot modify a read-only dataset");
  const std::vector<Impl::Bind>& binds = inserting ? m.insertBinds : m.modifyBinds;
  db_.runWaitingWrite();  // it may be this statement's, bound with another record
  for (const Impl::Bind& b : binds) bindValue(*statement, b.position, fields_[b.field].value());
  // If this throws, the insert is not tallied and the state stays Insert or Edit, which leaves
  // cancel able to bring back the saved row.
  db_.write(*statement);
  // Only inserts are tallied: a modify statement writes no money column.
  if (inserting && m.tally) m.tally->inserted();

  // The posted record is the current row now; the row it replaced is not kept.
  for (Value& v : m.saved) v = std::monostate{};
  // recordCount is left as open found it; only hasRow tells that there is now a row to edit.
  m.savedRow = false;
  m.hasRow = true;
  state_ = State::Browse;
}

}  // namespace exporta
