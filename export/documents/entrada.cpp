/*
 * Writes one entrada row for each purchase row whose column 4, the supplier's name, is filled. The
 * row body looks up the supplier and carrier by name, copies dates and amounts, and holds the
 * running invoice number itself, so the rows have to arrive in file order.
 */
#include "export/documents/document_rules.h"
#include "export/documents/documents.h"

namespace exporta::documents {

// Purchase invoices, numbered in file order; the legacy number is kept in NOTA for the items
// and payables to find them by.
const Exporter& entrada() {
  static const Exporter exporter{
      .name = "entrada",
      .legacyFile = "compras.DBF",
      .columnsRead = 40,
      .datasets = {"qrentrada"},
      .progressMessage = "Exportando NF Compra. Aguarde...",
      .progressStepMessage = {},
      .tablesEmptied = {"entrada"},
      .progressFactor = 0.01,
      .keyTest = [](const RowContext& r) { return !blank(r.col(4)); },
      .skippedRowsCounted = false,
      .beginRun = [](RowContext& run) -> RowBody {
        Dataset& entrada = run.dataset("qrentrada");
        // The counter lives in the closure: each run starts again at 1, and mutable lets the body
        // raise it. It goes up only after post, so a row that throws earlier uses up no number.
        return [&entrada, numero = 1](RowContext& r) mutable {
          auto f = [&entrada](const char* name) -> Field& { return entrada.field(name); };
          Lookups& lookups = r.lookups();

          entrada.append();
          f("NUMERO").asInteger(numero);
          f("SERIE").asText(r.col(1).first(10));
          f("NATUREZA").asText("2");
          // A blank legacy number is stored as NULL, not 0, so it cannot pass for a real number.
          if (blank(r.col(0)))
            f("NOTA").asVariant(std::nullopt);
          else
            f("NOTA").asInteger(r.col(0).toInt());
          f("FORNECEDOR").asVariant(lookups.buscar_fornecedor_nota(r.col(4).first(80)));
          f("TRANSPORTADORA").asVariant(lookups.buscar_transportadora(r.col(13).first(80)));
          f("EMISSAO").asText(r.col(6).upper().first(10));
          // Without a receipt date in column 16, the issue date in column 6 stands in.
          f("RECEBIMENTO").asText((blank(r.col(16)) ? r.col(6) : r.col(16)).upper().first(10));
          zeroIfBlank(f("TOTAL_PRODUTO"), r.col(27));
          zeroIfBlank(f("TOTAL"), r.col(26));
          zeroIfBlank(f("OUTRAS_DESPESAS"), r.col(9));
          zeroIfBlank(f("FRETE"), r.col(7));
          zeroIfBlank(f("DESCONTO"), r.col(39));
          zeroIfBlank(f("DESCONTO_PRODUTO"), r.col(39));
          // The value cell decides for both fields: with column 25 blank, BASE_IPI is 0 even if
          // column 27 holds 150,00.
          taxPair(f("VALOR_IPI"), r.col(25), f("BASE_IPI"), r.col(27));
          // Mind the column order: here the base (18) comes before the value (19), while the
          // substitution pair below has its value (20) before its base (21).
          taxPair(f("VALOR_ICMS"), r.col(19), f("BASE_ICMS"), r.col(18));
          taxPair(f("VALOR_SUBSTITUICAO"), r.col(20), f("BASE_SUBSTITUICAO"), r.col(21));
          entrada.post();
          ++numero;
        };
      },
      .moneyColumns = {{"ENTRADA",
                        {"TOTAL", "TOTAL_PRODUTO", "OUTRAS_DESPESAS", "FRETE", "DESCONTO",
                         "DESCONTO_PRODUTO", "BASE_IPI", "VALOR_IPI", "BASE_ICMS", "VALOR_ICMS",
                         "BASE_SUBSTITUICAO", "VALOR_SUBSTITUICAO"}}},
  };
  return exporter;
}

}  // namespace exporta::documents
