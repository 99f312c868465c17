/*
 * Copies each sales item row whose column 25 is filled into one IT_NOTA record: append, fill the
 * fields, post, then note the item number used. The item counter belongs to the row body that
 * beginRun returns, so a new run starts numbering afresh. Tax values are computed from the rate
 * and base read back from the record, so those two fields have to be set first.
 */
#include "export/documents/document_rules.h"
#include "export/documents/documents.h"
#include "export/documents/run_facts.h"
#include "export/mapping/unit_rule.h"

namespace exporta::documents {

// Sales invoice items under the series and number of their invoice, numbered per invoice
// number (series apart) in grid order; the invoice itself is not looked for.
const Exporter& it_nota() {
  static const Exporter exporter{
      .name = "it_nota",
      .legacyFile = "itens001.DBF",
      .columnsRead = 32,
      .datasets = {"qrit_nota"},
      .progressMessage = "Exportando Itens NF Venda. Aguarde...",
      .progressStepMessage = {},
      .tablesEmptied = {"it_nota"},
      .progressFactor = 0.01,
      .keyTest = [](const RowContext& r) { return !blank(r.col(25)); },
      .skippedRowsCounted = false,
      .beginRun = [](RowContext& run) -> RowBody {
        Dataset& item = run.dataset("qrit_nota");
        return [&item, items = ItemNumbers()](RowContext& r) mutable {
          auto f = [&item](const char* name) -> Field& { return item.field(name); };

          item.append();
          // Characters 1 to 6 are the number and the 7th is the series: "0001232" gives 000123 and
          // 2.
          f("NUMERO").asText(r.col(0).first(6));
          f("SERIE").asText(r.col(0).chars(7, 7));
          // NUMERO must be set by now: the counter is asked with the number read back from the
          // record.
          f("SEQ").asInteger(items.next(f("NUMERO").readInteger()));  // proxima_seq_it_nota
          f("PRODUTO").asInteger(r.col(1).toInt());
          f("DESCRICAO").asText(r.col(2).upper().first(80).clean());
          twoDp(f("QUANTIDADE"), r.col(8));
          twoDp(f("VALOR"), r.col(9));
          twoDp(f("TOTAL"), r.col(10));
          twoDp(f("ULTIMO_CUSTO"), r.col(12));
          if (!blank(r.col(27))) {
            twoDp(f("SUBSTITUICAO"), r.col(27));
            twoDp(f("BASE_SUBSTITUICAO"), r.col(29));
            twoDp(f("VALOR_SUBSTITUICAO"), r.col(31));
          }
          if (!blank(r.col(5))) {
            twoDp(f("ICMS"), r.col(5));
            twoDp(f("BASE_ICMS"), r.col(10));
            // A rate of 18 on a base of 200 gives 18 / 100 * 200 = 36.
            f("VALOR_ICMS").asText(rounded(r, stored(f("ICMS")) / 100 * stored(f("BASE_ICMS"))));
          }
          if (!blank(r.col(4))) {
            twoDp(f("ALIQUOTA_IPI"), r.col(4));
            twoDp(f("BASE_IPI"), r.col(10));
            f("VALOR_IPI")
                .asText(rounded(r, stored(f("ALIQUOTA_IPI")) / 100 * stored(f("BASE_IPI"))));
          }
          f("UNIDADE").asText(unidade(r.col(7)));
          item.post();
          // Only after the post: a row that fails there leaves the counter alone, and the next
          // item of that invoice takes its number.
          items.written(f("NUMERO").readInteger(), f("SEQ").readInteger());
        };
      },
      .moneyColumns = {{"IT_NOTA",
                        {"TOTAL", "VALOR", "ULTIMO_CUSTO", "BASE_ICMS", "VALOR_ICMS", "BASE_IPI",
                         "VALOR_IPI", "BASE_SUBSTITUICAO", "VALOR_SUBSTITUICAO"}}},
  };
  return exporter;
}

}  // namespace exporta::documents
