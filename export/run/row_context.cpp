/*
 * Works out which file, record, field and cell a failure or warning belongs to, and passes
 * warnings on. Places start from rowPlace; place() then narrows them with the type of the
 * exception and with the database's record of what is being assigned, so it depends on that record
 * still being current. Warnings from a row body go through RowUi to warning(), which adds the
 * place, and on to runWarning(), which keeps and shows them.
 */
#include <algorithm>
#include <filesystem>
#include <string>

#include "export/run/commits.h"
#include "export/run/exporter.h"
#include "export/run/run_summary.h"

namespace exporta {

namespace {

// The column a failure names itself: a conversion's or a query's on a cell's value.
int failedColumn(const std::exception* error) {
  // A null error fails both casts and gives -1, meaning no column.
  if (const auto* c = dynamic_cast<const ConversionError*>(error)) return c->column;
  if (const auto* v = dynamic_cast<const ValueError*>(error)) return v->column;
  return -1;
}

// "\"PRODUTO\".\"DESCRICAO\"" or PRODUTO.DESCRICAO: the column's name.
std::string lastName(std::string quoted) {
  // Without a dot the whole name is kept; only the quotes go.
  if (const auto dot = quoted.rfind('.'); dot != std::string::npos) quoted.erase(0, dot + 1);
  std::erase(quoted, '"');
  return quoted;
}

}  // namespace

ErrorPlace RowContext::rowPlace() const {
  ErrorPlace place;
  place.file = std::filesystem::path(sourceFile_).filename().string();
  place.sourceKind = env_.grid.sourceKind();
  // Row 0 and rows past the end are not data rows, so such a place names the file alone.
  if (inRow()) place.record = env_.grid.sourceNumber(row_);
  return place;
}

// In a record table, row 0 of the grid holds the field names.
std::string RowContext::columnName(int column) const {
  return env_.grid.sourceKind() == Grid::SourceKind::Record ? std::string(env_.grid.cell(column, 0))
                                                            : std::string();
}

ErrorPlace RowContext::place(const std::exception* error) const {
  if (fb::connectionLost(error)) return {};
  ErrorPlace place = rowPlace();
  const Grid& grid = env_.grid;
  const Assigning at = env_.db.assigning;
  if (at.dataset) place.table = at.dataset->definition().table;
  const Field* field = at.field;

  // The database refused the write: a broken key names its fields, a column refused NULL is
  // that field's failure.
  const auto* database = dynamic_cast<const fb::Error*>(error);
  // A dataset without a field means the failure came while writing the record, not while assigning
  // one value, so the field has to be found from the error's arguments.
  if (database && at.dataset && !field) {
    switch (fb::errorKind(*database)) {
      case fb::ErrorKind::Constraint: {
        place.constraint = database->arguments()[0];
        for (const std::string& name : env_.db.constraintFields(place.constraint)) {
          const Field* f = at.dataset->findField(name);
          // Key fields this dataset does not have are left out.
          if (!f) continue;
          // Outside a data row the column is -1, so the key field keeps its own value but names no
          // cell.
          ErrorPlace::KeyField k{f->name(), inRow() ? f->column() : -1, {}, f->readText()};
          if (k.column >= 0) {
            k.columnName = columnName(k.column);
            k.value = grid.cell(k.column, row_);
          }
          place.keyFields.push_back(std::move(k));
        }
        // Only a key of one field can point at a single cell; otherwise the list of key fields is
        // the whole answer.
        if (place.keyFields.size() != 1) return place;
        const ErrorPlace::KeyField& only = place.keyFields[0];
        place.field = only.field;
        if (only.column >= 0) {
          place.column = only.column;
          place.columnName = only.columnName;
          place.cell = only.value;
        }
        return place;
      }
      case fb::ErrorKind::NullRefused:
        // The search may find no field; the steps below then leave the field and its cell out.
        field = at.dataset->findField(lastName(database->arguments()[0]));
        break;
      default:
        break;
    }
  }

  if (field) place.field = field->name();
  // The column named by the error wins over the field's own: if a conversion failed on column 4
  // while a field tied to column 2 was being assigned, the cell shown is that of column 4.
  int column = failedColumn(error);
  if (column < 0 && field) column = field->column();
  if (inRow() && column >= 0) {
    place.column = column;
    place.cell = grid.cell(column, row_);
    place.columnName = columnName(column);
  }
  // A required field that nothing gave a value, not even an empty cell.
  place.withoutValue = field && column < 0 && field->isNull() &&
                       (database || dynamic_cast<const DatasetError*>(error));
  return place;
}

ErrorPlace RowContext::fieldPlace(const Field& field) const {
  ErrorPlace place = rowPlace();
  // The field being assigned is this one: its dataset is the one being written.
  if (const Dataset* dataset = env_.db.assigning.dataset) place.table = dataset->definition().table;
  place.field = field.name();
  if (inRow() && field.column() >= 0) {
    place.column = field.column();
    place.cell = env_.grid.cell(place.column, row_);
    place.columnName = columnName(place.column);
  }
  return place;
}

// The cell's text from the grid is preferred to the value's, so the user sees what the file holds.
// Outside a data row there is no record to describe, and code and value are left out.
void RowContext::warning(std::string_view message, const Text* value, const Text* code) {
  std::string where = placeText(rowPlace());
  if (inRow()) {
    if (code) where += ", código " + code->str();
    if (value)
      where += ", valor '" +
               (value->column() >= 0 ? std::string(env_.grid.cell(value->column(), row_))
                                     : value->str()) +
               "'";
  }
  runWarning(message, where);
}

// Kept in the summary before the test for warnings already shown, so a repeated one loses only its
// box. The test compares the message alone, without its place.
void RowContext::runWarning(std::string_view message, std::string_view place) {
  if (summary_) summary_->runWarnings.push_back(warningText(message, place));
  const auto& before = env_.warnedBefore;
  if (std::find(before.begin(), before.end(), message) != before.end()) return;
  env_.ui.placedWarning(message, place);
}

std::unique_ptr<ProgressView> RowUi::beginProgress(std::string_view message, int maximum) {
  return context_.environment().ui.beginProgress(message, maximum);
}

// Takes the row's path instead of the plain window's, so a bare message still gets its place.
void RowUi::warning(std::string_view message) { context_.warning(message); }

// Does nothing until setCommits has given a commit policy.
void RowContext::commitWrite() {
  if (commits_) commits_->write();
}

}  // namespace exporta
