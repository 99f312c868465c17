/*
 * Writes one it_entrada row for each legacy item that has both an invoice number and a product.
 * The row body first finds the new invoice number, then takes the next sequence for that invoice
 * from ItemNumbers, and reports the pair back once the row is posted. Tax amounts are worked out
 * from fields already set in the same row, so the order of the assignments matters.
 */
#include "export/documents/document_rules.h"
#include "export/documents/documents.h"
#include "export/documents/run_facts.h"

namespace exporta::documents {

// Purchase invoice items, attached to the invoice that carries their legacy number and
// numbered per invoice in grid order. Computed values come from the stored, rounded figures.
const Exporter& it_compra() {
  static const Exporter exporter{
      .name = "it_compra",
      .legacyFile = "itens002.DBF",
      .columnsRead = 29,
      .datasets = {"qrit_entrada"},
      .progressMessage = "Exportando Itens NF Compra. Aguarde...",
      .progressStepMessage = {},
      .tablesEmptied = {"it_entrada"},
      .progressFactor = 0.01,
      .keyTest = [](const RowContext& r) { return !blank(r.col(0)) && !blank(r.col(2)); },
      .skippedRowsCounted = false,
      .beginRun = [](RowContext& run) -> RowBody {
        Dataset& item = run.dataset("qrit_entrada");
        // One numbering per run, kept in the closure and carried from row to row.
        return [&item, items = ItemNumbers()](RowContext& r) mutable {
          auto f = [&item](const char* name) -> Field& { return item.field(name); };

          item.append();
          // Has to be set before SEQ, which reads it back to know which invoice it is numbering.
          f("NUMERO").asVariant(r.lookups().buscar_numero_entrada(r.col(0)));
          f("SEQ").asInteger(items.next(f("NUMERO").readInteger()));
          f("PRODUTO").asInteger(r.col(2).toInt());
          twoDp(f("VALOR"), r.col(10));
          twoDp(f("QUANTIDADE"), r.col(9));
          twoDp(f("TOTAL"), r.col(11));
          zeroIfBlank(f("DESCONTO"), r.col(17));
          zeroIfBlank(f("DESCONTO_TOTAL"), r.col(17));
          zeroIfBlank(f("PRECO_COMPRA"), r.col(13));
          // With a blank rate, none of the three IPI fields is assigned; the ICMS block below
          // works alike.
          if (!blank(r.col(5))) {
            twoDp(f("IPI"), r.col(5));
            twoDp(f("BASE_IPI"), r.col(11));
            // Reads the rate back after rounding: 5,126 is stored as 5,13, so a base of 200,00
            // gives 10,26, where the raw rate would give 10,25.
            f("VALOR_IPI").asText(rounded(r, stored(f("IPI")) / 100 * stored(f("BASE_IPI"))));
          }
          if (!blank(r.col(6))) {
            twoDp(f("ICMS"), r.col(6));
            twoDp(f("BASE_ICMS"), r.col(11));
            f("VALOR_ICMS").asText(rounded(r, stored(f("ICMS")) / 100 * stored(f("BASE_ICMS"))));
          }
          if (!blank(r.col(26))) {
            twoDp(f("BASE_SUBSTITUICAO"), r.col(26));
            twoDp(f("VALOR_SUBSTITUICAO"), r.col(28));
            const double valor = stored(f("VALOR_SUBSTITUICAO"));
            const double base = stored(f("BASE_SUBSTITUICAO"));
            // The rate is derived from the two amounts: 18,00 on a base of 120,00 gives 15,00. The
            // test on base also keeps the division away from zero; otherwise SUBSTITUICAO is not
            // assigned.
            if (valor > 0 && base > 0) f("SUBSTITUICAO").asText(rounded(r, valor / base * 100));
          }
          item.post();
          // Comes after post, so that an item whose post throws is not counted in its invoice's
          // numbering.
          items.written(f("NUMERO").readInteger(), f("SEQ").readInteger());
        };
      },
      .moneyColumns = {{"IT_ENTRADA",
                        {"TOTAL", "VALOR", "DESCONTO", "DESCONTO_TOTAL", "PRECO_COMPRA", "BASE_IPI",
                         "VALOR_IPI", "BASE_ICMS", "VALOR_ICMS", "BASE_SUBSTITUICAO",
                         "VALOR_SUBSTITUICAO"}}},
  };
  return exporter;
}

}  // namespace exporta::documents
