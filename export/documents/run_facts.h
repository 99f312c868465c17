#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "export/mapping/vocabulary.h"
#include "export/target/target_database.h"

namespace exporta::documents {

// Facts a run produces itself, kept in memory. The run emptied its tables first, so these
// answer as the queries on those tables would, without a scan per row.

// The documents of one table this run wrote, by series and number.
class WrittenKeys {
 public:
  void written(std::int32_t serie, std::int32_t numero);

 protected:
  bool has(std::int32_t serie, std::int32_t numero) const;

 private:
  std::unordered_set<std::int64_t> keys_;
};

// The coupons this run wrote, answering existe_cupom: "select * from fiscal where caixa =
// '001' and serie = '<serie>' and numero = '<numero>'". The database searches FISCAL's key with
// the texts read as numbers ('15.5' finds nothing, a text that is no number fails even on an
// empty table), then compares the row it found with the texts read as whole numbers.
class CouponKeys : public WrittenKeys {
 public:
  bool existe_cupom(std::string_view serie, std::string_view numero) const {
    return existe(serie, -1, numero, -1);
  }
  // The cells themselves: a text the database cannot read names its column.
  bool existe_cupom(const Text& serie, const Text& numero) const {
    return existe(serie.str(), serie.column(), numero.str(), numero.column());
  }

 private:
  bool existe(std::string_view serie, int serieColumn, std::string_view numero,
              int numeroColumn) const;
};

// existe_cupom on the database at hand: the plain numbers (blanks, sign, digits) from the
// coupons this run wrote, which every plan answers alike; any other text ('15.5', '0x10') is
// read one way where FISCAL's key is searched and another where its rows are scanned, so the
// database answers it, with the row's own writes visible.
class CouponCheck {
 public:
  explicit CouponCheck(TargetDatabase& db) : db_(db) {}
  CouponKeys& written() { return written_; }
  bool existe_cupom(const Text& serie, const Text& numero);
  bool existe_cupom(std::string_view serie, std::string_view numero);

 private:
  TargetDatabase& db_;
  CouponKeys written_;
  std::unique_ptr<Query> query_;
};

// The invoices this run wrote, answering the select of qrnota: "... from nota where serie =
// :serie and numero = :numero", the series bound as the text of the NF-e file and the number as
// a whole number.
class InvoiceKeys : public WrittenKeys {
 public:
  // The series of the invoice that select finds, or none. A series the database cannot read as
  // its integer parameter fails with the database's own error, found or not.
  std::optional<std::int32_t> find(std::string_view serie, std::int32_t numero) const;
};

// The next item number of a document: the highest this run gave it plus one, 1 for its first.
class ItemNumbers {
 public:
  bool empty() const { return last_.empty(); }
  std::int32_t next(std::int64_t document) const;
  void written(std::int64_t document, std::int32_t seq);

 private:
  std::unordered_map<std::int64_t, std::int32_t> last_;
};

// Two integer columns as one key.
inline std::int64_t pairKey(std::int32_t a, std::int32_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32 |
                                   static_cast<std::uint32_t>(b));
}

}  // namespace exporta::documents
