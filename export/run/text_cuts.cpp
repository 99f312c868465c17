/*
 * Words one cut for the user and collects cuts as pending until their row is kept or dropped.
 */
#include "export/run/text_cuts.h"

namespace exporta {

std::string textCutText(const TextCut& cut) {
  ErrorPlace where = cut.place;
  where.column = -1;  // told here without its value, which may be long
  where.table.clear();
  std::string text = placeText(where);
  if (cut.place.column >= 0) text += ", " + columnText(cut.place.column, cut.place.columnName);
  if (!cut.place.table.empty()) text += ", campo " + cut.place.table + "." + cut.place.field;
  return text + ": " + std::to_string(cut.length) + " caracteres cortados em " +
         std::to_string(cut.width);
}

void TextCuts::textCut(const Field& field, std::size_t length) {
  // Every cut is counted, but places stop at kPlacesKept: seven cuts in a first row count seven
  // and store five.
  ++pending_;
  if (places_.size() < kPlacesKept) places_.push_back({place_(field), length, field.width()});
}

}  // namespace exporta
