/*
 * Words an ErrorPlace as the Portuguese phrase that tells the user where an error happened, going
 * from the file inwards and leaving out unknown parts.
 */
#include "export/run/run_error.h"

namespace exporta {

namespace {

std::string recordText(const ErrorPlace& place, std::uint64_t record) {
  // The record number is shown as it stands, while columns are shifted by one.
  return (place.sourceKind == Grid::SourceKind::SheetRow ? "linha " : "registro ") +
         std::to_string(record);
}

}  // namespace

std::string columnText(int column, const std::string& name) {
  std::string text = "coluna " + std::to_string(column + 1);
  if (!name.empty()) text += " (" + name + ")";
  return text;
}

std::string placeText(const ErrorPlace& place) {
  // Without a file nothing is told, even when a table or constraint is set.
  if (place.file.empty()) return {};
  std::string text = "arquivo '" + place.file + "'";
  if (place.record > 0) text += ", " + recordText(place, place.record);
  if (!place.constraint.empty()) {
    text += ", restrição " + place.constraint;
    if (!place.table.empty()) text += " de " + place.table;
    const char* separator = ": ";
    for (const ErrorPlace::KeyField& k : place.keyFields) {
      text += separator + k.field + " (";
      if (k.column >= 0) text += columnText(k.column, k.columnName) + ", ";
      text += "valor '" + k.value + "')";
      separator = "; ";
    }
    // Each key field has already told its own column and value, so the single cell below is left
    // out.
    return text;
  }
  if (place.column >= 0)
    text += ", " + columnText(place.column, place.columnName) + ", valor '" + place.cell + "'";
  if (!place.table.empty())
    text += ", campo " + place.table + (place.field.empty() ? "" : "." + place.field);
  if (place.withoutValue) text += ", que não recebeu valor";
  return text;
}

}  // namespace exporta
