/*
 * Answers from memory whether a document was already written and which item number comes next, so
 * that row bodies need not query the tables they fill. The answers are only as good as the calls
 * to written, which belong after a row is stored. Coupon texts that are not plain numbers go to
 * the database instead, through one query kept for reuse.
 */
#include "export/documents/run_facts.h"

#include <cmath>
#include <limits>

#include "platform/firebird/engine_numbers.h"

namespace exporta::documents {

namespace {

// Guards the casts in existe: 15.5 fails the floor test, 3000000000 the range, and NaN the first
// comparison, since it equals nothing.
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
  // Both texts are converted before the search, the series first, so if neither can be read the
  // series column is the one named.
  const double s = withColumn(serieColumn, [&] { return fb::engineDouble(serie); });
  const double n = withColumn(numeroColumn, [&] { return fb::engineDouble(numero); });
  if (!isInt32(s) || !isInt32(n)) return false;
  const auto serieFound = static_cast<std::int32_t>(s), numeroFound = static_cast<std::int32_t>(n);
  if (!has(serieFound, numeroFound)) return false;
  // The row the key search found is tested against the query's condition itself.
  return withColumn(serieColumn, [&] { return fb::engineInteger(serie); }) == serieFound &&
         withColumn(numeroColumn, [&] { return fb::engineInteger(numero); }) == numeroFound;
}

bool CouponCheck::existe_cupom(std::string_view serie, std::string_view numero) {
  if (fb::plainInteger(serie) && fb::plainInteger(numero))
    return written_.existe_cupom(serie, numero);
  // Prepared for the first text that needs it; later calls only bind and open again.
  if (!query_)
    query_ = db_.prepare("select count(*) n from fiscal where caixa = '001' and serie = " +
                         literalParameter("serie") + " and numero = " + literalParameter("numero"));
  query_->bind("serie", std::string(serie));
  query_->bind("numero", std::string(numero));
  query_->open();
  const Value n = query_->column("n");
  return std::holds_alternative<std::int32_t>(n) && std::get<std::int32_t>(n) > 0;
}

bool CouponCheck::existe_cupom(const Text& serie, const Text& numero) {
  if (fb::plainInteger(serie.str()) && fb::plainInteger(numero.str()))
    return written_.existe_cupom(serie, numero);
  // The database's error cannot tell which text it could not read: the first one that is not
  // a plain number is named.
  const int column = fb::plainInteger(serie.str()) ? numero.column() : serie.column();
  // The other overload repeats the plain-number test, which fails again, and so reaches the query.
  return withColumn(column, [&] { return existe_cupom(serie.str(), numero.str()); });
}

std::optional<std::int32_t> InvoiceKeys::find(std::string_view serie, std::int32_t numero) const {
  // The text becomes the parameter's integer before anything is searched.
  const std::int32_t s = fb::engineIntegerParameter(serie);
  if (!has(s, numero)) return std::nullopt;
  return s;
}

// Reserves nothing: until written is called, asking again gives the same number. A highest of 3
// gives 4.
std::int32_t ItemNumbers::next(std::int64_t document) const {
  const auto it = last_.find(document);
  return it == last_.end() || it->second <= 0 ? 1 : it->second + 1;
}

void ItemNumbers::written(std::int64_t document, std::int32_t seq) {
  auto [it, inserted] = last_.try_emplace(document, seq);
  // Keeps the highest, not the latest: 5 followed by 2 stays 5.
  if (!inserted && seq > it->second) it->second = seq;
}

}  // namespace exporta::documents
