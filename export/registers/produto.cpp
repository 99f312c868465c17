#include <string>
#include <string_view>
#include <vector>

#include "export/mapping/unit_rule.h"
#include "export/registers/register_rules.h"
#include "export/registers/registers.h"

namespace exporta::registers {

namespace {

// Only the 17% code is a known rate; an unexpected code is written as 0 after the user has
// been told, with the product's code and the cell.
double aliquota_icms(const Text& t, RowContext& r) {
  if (t.trim().empty()) return 0;
  if (t == "017") return 17;
  if (t == "FFF") return 0;
  const Text code = r.col(0);
  r.warning("ALIQ ICMS DIFERENTE", &t, &code);
  return 0;
}

}  // namespace

// Products keep their legacy codes; group, supplier and fiscal classification are found by
// name in tables written before (a name not found leaves its column NULL).
const Exporter& produto() {
  static const Exporter exporter{
      .name = "produto",
      .legacyFile = "ESTOQUE.DBF",
      .columnsRead = 39,
      .datasets = {"qrproduto"},
      .progressMessage = "Exportando Produtos. Aguarde...",
      .progressStepMessage = {},
      .tablesEmptied = {"produto"},
      .progressFactor = 0.01,
      .keyTest = [](const RowContext& r) { return !r.col(0).upper().trim().empty(); },
      .skippedRowsCounted = false,
      .beginRun = [](RowContext& run) -> RowBody {
        Dataset& produto = run.dataset("qrproduto");
        return [&produto](RowContext& r) {
          Lookups& busca = r.lookups();
          produto.append();
          produto.field("CADASTRO").asInteger(r.col(0).toInt());
          produto.field("REFERENCIA").asText(r.col(1).upper().first(20).clean());
          produto.field("DESCRICAO").asText(r.col(2).upper().first(80));
          produto.field("GRUPO").asText(busca.buscar_grupo(r.col(3)));
          produto.field("FORNECEDOR").asText(busca.buscar_fornecedor(r.col(4)));
          produto.field("PRECO").asText(r.col(7).num().twoDp());
          produto.field("CUSTO_MEDIO").asText(r.col(10).num().twoDp());
          produto.field("SALDO").asText(r.col(12).num().twoDp());
          produto.field("ULTIMO_CUSTO").asText(r.col(9).num().twoDp());
          produto.field("TRIBUTO").asText(r.col(21).upper().first(3).clean().pad0(3));
          produto.field("ICMS").asFloat(aliquota_icms(r.col(22).upper().first(3), r));
          produto.field("CODIGO_NCM")
              .asVariant(busca.buscar_classificacao_fiscal(r.col(38).upper().first(8)));
          produto.field("UNIDADE").asText(unidade(r.col(6)));
          produto.field("INATIVO").asText(inativo(r.col(31)));
          produto.field("CONTROLA_ESTOQUE").asText("2");
          produto.field("ACERTO").asText("1");
          produto.field("EXPORTAR_BALANCA").asText("1");
          produto.field("PAGA_COMISSAO").asText("1");
          produto.field("EXPORTADO").asText("1");
          produto.post();
        };
      },
      .moneyColumns = {{"PRODUTO", {"PRECO", "CUSTO_MEDIO", "ULTIMO_CUSTO", "SALDO"}}},
  };
  return exporter;
}

}  // namespace exporta::registers
