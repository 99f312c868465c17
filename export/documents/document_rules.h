#pragma once

#include "export/mapping/vocabulary.h"
#include "export/run/run_frame.h"
#include "export/target/dataset.h"

namespace exporta::documents {

// Words the document mappings share.

inline bool blank(const Text& cell) { return cell.trim().empty(); }

// num, 2dp, as text.
inline void twoDp(Field& field, const Text& cell) {
  field.receiving(cell);  // the cell is this field's even when num fails on it
  field.asText(cell.num().twoDp());
}

// "0 if blank": a blank cell gives 0 as float, a filled one num, 2dp, as text.
inline void zeroIfBlank(Field& field, const Text& cell) {
  if (blank(cell))
    field.asFloat(0);
  else
    twoDp(field, cell);
}

// A tax pair decided by its value cell alone: blank gives both fields 0; filled gives both
// num, 2dp, value first (the base then has no blank test of its own).
inline void taxPair(Field& value, const Text& valueCell, Field& base, const Text& baseCell) {
  if (blank(valueCell)) {
    value.asFloat(0);
    base.asFloat(0);
  } else {
    twoDp(value, valueCell);
    twoDp(base, baseCell);
  }
}

// A computed number, 2dp.
inline Text rounded(const RowContext& r, double value) {
  return Number(value, r.regional()).twoDp();
}

// The number a float field holds, as stored (already rounded); NULL reads 0.
inline double stored(const Field& field) {
  if (const auto* d = std::get_if<double>(&field.value())) return *d;
  if (const auto* i = std::get_if<std::int32_t>(&field.value())) return *i;
  return 0;
}

}  // namespace exporta::documents
