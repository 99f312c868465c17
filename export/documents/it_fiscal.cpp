#include "export/documents/document_rules.h"
#include "export/documents/documents.h"
#include "export/documents/run_facts.h"
#include "export/unit_rule.h"
#include "platform/firebird/engine_numbers.h"

namespace exporta::documents {

namespace {

// proxima_seq_it_fiscal: "select max(seq) ultimo from it_fiscal where serie = '<serie>' and
// numero = <numero>" scans the items, reading the quoted series as a whole number at each
// one; with no item yet nothing is read.
std::int32_t proxima_seq_it_fiscal(const ItemNumbers& items, std::string_view serie,
                                   std::int32_t numero) {
  if (items.empty()) return 1;
  const std::int64_t s = fb::engineInteger(serie);
  if (s != static_cast<std::int32_t>(s)) return 1;
  return items.next(pairKey(static_cast<std::int32_t>(s), numero));
}

}  // namespace

// Items of the fiscal coupons that stand, numbered per coupon in grid order.
const Exporter& it_fiscal() {
  static const Exporter exporter{
      .name = "it_fiscal",
      .legacyFile = "pafregr5.DBF",
      .datasets = {"qrit_fiscal"},
      .progressMessage = "Exportando Itens do C.F. . Aguarde...",
      .progressStepMessage = {},
      .tablesEmptied = {"it_fiscal"},
      .progressFactor = 0.01,
      .keyTest = [](const RowContext& r) { return r.col(17).upper() == "N"; },
      .skippedRowsCounted = false,
      .beginRun = [](RowContext& run) -> RowBody {
        Dataset& item = run.dataset("qrit_fiscal");
        return [&item, items = ItemNumbers()](RowContext& r) mutable {
          const Text serie = r.col(0).chars(7, 10);

          item.append();
          item.field("CAIXA").asText("001");
          item.field("SERIE").asText(serie);
          item.field("NUMERO").asInteger(r.col(5).toInt());
          item.field("SEQ").asInteger(proxima_seq_it_fiscal(items, serie, r.col(5).toInt()));
          item.field("PRODUTO").asInteger(r.col(8).toInt());
          item.field("DESCRICAO").asText(r.col(9).upper().first(80).clean());
          twoDp(item.field("QUANTIDADE"), r.col(10));
          twoDp(item.field("VALOR"), r.col(12));
          twoDp(item.field("DESCONTO"), r.col(13));
          twoDp(item.field("TOTAL"), r.col(15));
          item.field("UNIDADE").asText(unidade(r.col(11)));
          item.post();
          items.written(
              pairKey(item.field("SERIE").readInteger(), item.field("NUMERO").readInteger()),
              item.field("SEQ").readInteger());
        };
      },
      .moneyColumns = {{"IT_FISCAL", {"TOTAL", "VALOR", "DESCONTO"}}},
  };
  return exporter;
}

}  // namespace exporta::documents
