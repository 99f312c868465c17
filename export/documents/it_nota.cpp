#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "export/documents/documents.h"
#include "export/unit_rule.h"

namespace exporta::documents {

namespace {

// Item numbers per invoice number, series apart, as "max(seq) + 1" over IT_NOTA would give
// them: the run emptied the table and writes every item itself, so memory knows them all.
class ItemNumbers {
 public:
  std::int32_t proxima_seq_it_nota(std::int32_t numero) const {
    const auto last = last_.find(numero);
    return last == last_.end() || last->second <= 0 ? 1 : last->second + 1;
  }
  void stored(std::int32_t numero, std::int32_t seq) {
    std::int32_t& last = last_[numero];
    last = std::max(last, seq);
  }

 private:
  std::unordered_map<std::int32_t, std::int32_t> last_;
};

// rate ÷ 100 × base, from the two values as stored (already at two decimals), at two decimals.
Text percentOf(const Text& rate, const Text& base, const RegionalSettings& regional) {
  return Number(rate.num().value() / 100 * base.num().value(), regional).twoDp();
}

}  // namespace

const Exporter& it_nota() {
  static const Exporter exporter{
      .name = "it_nota",
      .legacyFile = "itens001.DBF",
      .datasets = {"qrit_nota"},
      .progressMessage = "Exportando Itens NF Venda. Aguarde...",
      .progressStepMessage = {},
      .tablesEmptied = {"it_nota"},
      .progressFactor = 0.01,
      .keyTest = [](const RowContext& r) { return !r.col(25).trim().empty(); },
      .skippedRowsCounted = false,
      .beginRun = [](RowContext& run) -> RowBody {
        Dataset& item = run.dataset("qrit_nota");
        return [&item, numbers = ItemNumbers()](RowContext& r) mutable {
          item.append();
          item.field("NUMERO").asText(r.col(0).first(6));
          item.field("SERIE").asText(r.col(0).chars(7, 7));
          const std::int32_t numero = item.field("NUMERO").readInteger();
          const std::int32_t seq = numbers.proxima_seq_it_nota(numero);
          item.field("SEQ").asInteger(seq);
          item.field("PRODUTO").asInteger(r.col(1).toInt());
          item.field("DESCRICAO").asText(r.col(2).upper().first(80).clean());
          item.field("QUANTIDADE").asText(r.col(8).num().twoDp());
          item.field("VALOR").asText(r.col(9).num().twoDp());
          item.field("TOTAL").asText(r.col(10).num().twoDp());
          item.field("ULTIMO_CUSTO").asText(r.col(12).num().twoDp());
          if (!r.col(27).trim().empty()) {
            item.field("SUBSTITUICAO").asText(r.col(27).num().twoDp());
            item.field("BASE_SUBSTITUICAO").asText(r.col(29).num().twoDp());
            item.field("VALOR_SUBSTITUICAO").asText(r.col(31).num().twoDp());
          }
          if (!r.col(5).trim().empty()) {
            const Text icms = r.col(5).num().twoDp();
            const Text base = r.col(10).num().twoDp();
            item.field("ICMS").asText(icms);
            item.field("BASE_ICMS").asText(base);
            item.field("VALOR_ICMS").asText(percentOf(icms, base, r.regional()));
          }
          if (!r.col(4).trim().empty()) {
            const Text aliquota = r.col(4).num().twoDp();
            const Text base = r.col(10).num().twoDp();
            item.field("ALIQUOTA_IPI").asText(aliquota);
            item.field("BASE_IPI").asText(base);
            item.field("VALOR_IPI").asText(percentOf(aliquota, base, r.regional()));
          }
          item.field("UNIDADE").asText(unidade(r.col(7)));
          item.post();
          numbers.stored(numero, seq);
        };
      },
  };
  return exporter;
}

}  // namespace exporta::documents
