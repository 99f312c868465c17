/*
 * Words an error's place from the general to the particular, leaving out the parts that are not
 * set.
 */
#include "export/run_error.h"

namespace exporta {

std::string placeText(const ErrorPlace& place) {
  std::string text = "arquivo '" + place.file + "'";
  // Zero or less means no record is known.
  if (place.record > 0)
    text += (place.sourceKind == Grid::SourceKind::SheetRow ? ", linha " : ", registro ") +
            std::to_string(place.record);
  if (place.column >= 0) {
    // Columns are held from 0 and shown from 1; a negative one means none.
    text += ", coluna " + std::to_string(place.column + 1);
    if (!place.columnName.empty()) text += " (" + place.columnName + ")";
    text += ", valor '" + place.cell + "'";
  }
  if (!place.table.empty())
    text += ", campo " + place.table + (place.field.empty() ? "" : "." + place.field);
  return text;
}

}  // namespace exporta
