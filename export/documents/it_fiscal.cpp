#include <memory>

#include "export/documents/document_rules.h"
#include "export/documents/documents.h"
#include "export/documents/run_facts.h"
#include "export/mapping/unit_rule.h"
#include "platform/firebird/engine_numbers.h"

namespace exporta::documents {

namespace {

// proxima_seq_it_fiscal: "select max(seq) ultimo from it_fiscal where serie = '<serie>' and
// numero = <numero>". With no item yet nothing is read. A plain number (blanks, sign, digits)
// reads alike however the database searches: the items this run numbered answer. Any other
// text is read one way through an index on SERIE and another row by row: the database answers.
struct ItemSeq {
  ItemNumbers items;
  std::unique_ptr<Query> asked;
};

std::int32_t proxima_seq_it_fiscal(ItemSeq& seq, TargetDatabase& db, const Text& serie,
                                   std::int32_t numero) {
  if (seq.items.empty()) return 1;
  if (const auto s = fb::plainInteger(serie.str())) return seq.items.next(pairKey(*s, numero));
  if (!seq.asked)
    seq.asked = db.prepare("select max(seq) ultimo from it_fiscal where serie = " +
                           literalParameter("serie") + " and numero = :numero");
  seq.asked->bind("serie", serie.str());
  seq.asked->bind("numero", numero);
  withColumnOf(serie, [&] { return seq.asked->open(); });
  const Value last = seq.asked->column("ultimo");
  const std::int32_t ultimo =
      std::holds_alternative<std::int32_t>(last) ? std::get<std::int32_t>(last) : 0;
  return ultimo <= 0 ? 1 : ultimo + 1;
}

}  // namespace

// Items of the fiscal coupons that stand, numbered per coupon in grid order.
const Exporter& it_fiscal() {
  static const Exporter exporter{
      .name = "it_fiscal",
      .legacyFile = "pafregr5.DBF",
      .columnsRead = 18,
      .datasets = {"qrit_fiscal"},
      .progressMessage = "Exportando Itens do C.F. . Aguarde...",
      .progressStepMessage = {},
      .tablesEmptied = {"it_fiscal"},
      .progressFactor = 0.01,
      .keyTest = [](const RowContext& r) { return r.col(17).upper() == "N"; },
      .skippedRowsCounted = false,
      .beginRun = [](RowContext& run) -> RowBody {
        Dataset& item = run.dataset("qrit_fiscal");
        auto seq = std::make_shared<ItemSeq>();
        return [&item, seq](RowContext& r) {
          ItemNumbers& items = seq->items;
          const Text serie = r.col(0).chars(7, 10);

          item.append();
          item.field("CAIXA").asText("001");
          item.field("SERIE").asText(serie);
          item.field("NUMERO").asInteger(r.col(5).toInt());
          item.field("SEQ").asInteger(
              proxima_seq_it_fiscal(*seq, r.environment().db, serie, r.col(5).toInt()));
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
