/*
 * Turns the cash payment rows of the legacy file into rows of the fiscal table. The exporter is a
 * static description, built at the first call and shared afterwards: its key test picks the rows,
 * beginRun sets up the dataset and coupon check of one run, and the function it returns handles
 * one row per call. Each coupon posted is reported to that check, so a later row of the same
 * coupon is passed over.
 */
#include <memory>

#include "export/documents/document_rules.h"
#include "export/documents/documents.h"
#include "export/documents/run_facts.h"

namespace exporta::documents {

// Fiscal coupons from their payments: a coupon once, from its first cash row.
const Exporter& cf() {
  static const Exporter exporter{
      .name = "cf",
      .legacyFile = "formpgto.DBF",
      .columnsRead = 25,
      .datasets = {"qrfiscal"},
      .progressMessage = "Exportando Cupons. Aguarde...",
      .progressStepMessage = {},
      .tablesEmptied = {"fiscal"},
      .progressFactor = 0.01,
      .keyTest =
          [](const RowContext& r) {
            return r.col(4).upper() == "DINHEIRO" && !r.col(3).trim().empty();
          },
      .skippedRowsCounted = true,
      .beginRun = [](RowContext& run) -> RowBody {
        Dataset& fiscal = run.dataset("qrfiscal");
        // Shared ownership keeps the check alive as long as the row body and common to its copies.
        auto coupons = std::make_shared<CouponCheck>(run.environment().db);
        return [&fiscal, coupons](RowContext& r) {
          // The key test's last step: the same till, series and number written before.
          if (coupons->existe_cupom(r.col(0).chars(7, 10), r.col(3)))
            return r.passOverAsDuplicate();

          fiscal.append();
          fiscal.field("CAIXA").asText("001");
          fiscal.field("SERIE").asText(r.col(0).chars(7, 10));
          fiscal.field("NUMERO").asInteger(r.col(3).toInt());
          fiscal.field("CLIENTE").asVariant(r.lookups().buscar_cliente(r.col(24).first(80)));
          fiscal.field("NOME_CLIENTE").asText(r.col(24).upper().first(80).clean());
          fiscal.field("DATA").asText(r.col(0).upper().first(10));
          twoDp(fiscal.field("JURO"), r.col(19));
          zeroIfBlank(fiscal.field("DESCONTO"), r.col(17));
          twoDp(fiscal.field("TOTAL_PRODUTO"), r.col(21));
          twoDp(fiscal.field("TOTAL"), r.col(21));
          // Only the first letter counts, in either case: "sim" gives Estornado, and a blank cell
          // gives Faturado.
          fiscal.field("STATUS").asText(r.col(12).upper().first(1) == "S" ? "Estornado"
                                                                          : "Faturado");
          fiscal.post();
          // Follows post, so a coupon whose post throws is not noted as written.
          coupons->written().written(fiscal.field("SERIE").readInteger(),
                                     fiscal.field("NUMERO").readInteger());
        };
      },
      .moneyColumns = {{"FISCAL", {"TOTAL", "TOTAL_PRODUTO", "DESCONTO", "JURO"}}},
  };
  return exporter;
}

}  // namespace exporta::documents
