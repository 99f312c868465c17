#include "export/documents/run_facts.h"

#include <cmath>
#include <limits>

#include "platform/firebird/engine_numbers.h"

namespace exporta::documents {

namespace {

bool isInt32(double v) {
  return v == std::floor(v) && v >= std::numeric_limits<std::int32_t>::min() &&
         v <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

void WrittenKeys::written(std::int32_t serie, std::int32_t numero) {
  keys_.insert(pairKey(serie, numero));
}

bool WrittenKeys::has(std::int32_t serie, std::int32_t numero) const {
  return keys_.contains(pairKey(serie, numero));
}

bool CouponKeys::existe(std::string_view serie, int serieColumn, std::string_view numero,
                        int numeroColumn) const {
  const double s = withColumn(serieColumn, [&] { return fb::engineDouble(serie); });
  const double n = withColumn(numeroColumn, [&] { return fb::engineDouble(numero); });
  if (!isInt32(s) || !isInt32(n)) return false;
  const auto serieFound = static_cast<std::int32_t>(s), numeroFound = static_cast<std::int32_t>(n);
  if (!has(serieFound, numeroFound)) return false;
  // The row the key search found is tested against the query's condition itself.
  return withColumn(serieColumn, [&] { return fb::engineInteger(serie); }) == serieFound &&
         withColumn(numeroColumn, [&] { return fb::engineInteger(numero); }) == numeroFound;
}

std::optional<std::int32_t> InvoiceKeys::find(std::string_view serie, std::int32_t numero) const {
  // The text becomes the parameter's integer before anything is searched.
  const std::int32_t s = fb::engineIntegerParameter(serie);
  if (!has(s, numero)) return std::nullopt;
  return s;
}

std::int32_t ItemNumbers::next(std::int64_t document) const {
  const auto it = last_.find(document);
  return it == last_.end() || it->second <= 0 ? 1 : it->second + 1;
}

void ItemNumbers::written(std::int64_t document, std::int32_t seq) {
  auto [it, inserted] = last_.try_emplace(document, seq);
  if (!inserted && seq > it->second) it->second = seq;
}

}  // namespace exporta::documents
