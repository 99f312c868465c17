#include <exception>
#include <string_view>

#include "export/documents/documents.h"
#include "platform/paths/program_paths.h"
#include "source/loader.h"

namespace exporta::documents {

namespace {

// Col 32 tells a sale to a client, a cancelled sale, or a note whose party is a supplier.
enum class Party { None, Client, Supplier };

struct Kind {
  std::string_view status;
  std::string_view natureza;
  std::string_view identificaFornecedor;
  std::string_view notaDevolucao;
  std::string_view notaEntrada;
  Party party;
};

// Compared with the cell unchanged: no trimming, case-sensitive.
const Kind& kindOf(const Text& mark) {
  static const Kind cancelled{"Cancelada", "5.102", "1", "1", "1", Party::None};
  static const Kind sale{"NFE Autorizada", "5.102", "1", "1", "1", Party::Client};
  static const Kind other{"NFE Autorizada", "1.202", "2", "2", "2", Party::Supplier};
  if (mark == "X") return cancelled;
  if (mark == "S") return sale;
  return other;
}

// Fills the four electronic-invoice columns of the invoices the walk stored. A file that does
// not load leaves the invoices as written; a record whose invoice is not there is passed over;
// when several records name one invoice, the last one decides.
void passagemNfe(RowContext& run) {
  RunEnvironment& env = run.environment();
  try {
    carregar_dados_grid(env.grid, joinPath(env.excelFolder, "nfe.DBF"), env.regional);
  } catch (const std::exception&) {
    return;
  }
  Dataset& nota = run.dataset("qrnota");
  // A series the database cannot convert fails the select; left in place, it would fail every
  // later opening of the dataset, the next run's included.
  struct ForgetParams {
    Dataset& nota;
    ~ForgetParams() {
      nota.setParam("SERIE", Value());
      nota.setParam("NUMERO", Value());
    }
  } forget{nota};
  for (int row = 1; row < env.grid.rowCount(); ++row) {
    run.setRow(row);
    if (run.col(7).trim().empty() || run.col(1).trim().empty()) continue;
    nota.close();
    nota.setParam("SERIE", run.col(1).str());  // the database converts the text
    nota.setParam("NUMERO", run.col(0).toInt());
    nota.open();
    if (nota.recordCount() == 0) continue;
    nota.edit();
    nota.field("IDENTIFICACAO_XML").asText(run.col(7));
    nota.field("NUMERO_LOTE_NFE").asText("1");
    nota.field("PROTOCOLO_ENVIO_NFE").asText(run.col(6));
    nota.field("NUMERO_RECIBO_NFE").asText(run.col(5));
    nota.post();
    // Like every row of the walk, each update is permanent at once.
    env.db.commitRetaining();
  }
}

}  // namespace

const Exporter& nf_venda() {
  static const Exporter exporter{
      .name = "nf_venda",
      .legacyFile = "vendas.DBF",
      .datasets = {"qrnota"},
      .progressMessage = "Exportando NF Venda. Aguarde...",
      .progressStepMessage = {},
      .tablesEmptied = {"nota"},
      .progressFactor = 0.01,
      .keyTest = [](const RowContext& r) { return !r.col(25).trim().empty(); },
      .skippedRowsCounted = false,
      .beginRun = [](RowContext& run) -> RowBody {
        Dataset& nota = run.dataset("qrnota");
        return [&nota](RowContext& r) {
          Lookups& busca = r.lookups();
          nota.append();
          nota.field("NUMERO").asText(r.col(0).first(6));
          nota.field("SERIE").asText(r.col(0).chars(7, 7));
          nota.field("EMISSAO").asText(r.col(5).upper().first(10));
          nota.field("DATA_SAIDA").asText(r.col(15).upper().first(10));
          nota.field("TRANSPORTADORA").asVariant(busca.buscar_transportadora(r.col(12).first(80)));
          nota.field("QUANTIDADE").asText(r.col(9).num().twoDp());
          nota.field("VOLUME").asText(r.col(9).num().twoDp());
          nota.field("ESPECIE").asText(r.col(10).upper().first(50).clean());
          nota.field("MARCA").asText(r.col(11).upper().first(50).clean());
          nota.field("OBSERVACAO_EXTRA").asText(r.col(27).upper().first(240));
          nota.field("VALOR_FRETE").asText(r.col(6).num().twoDp());
          nota.field("VALOR_SEGURO").asText(r.col(7).num().twoDp());
          nota.field("VALOR_DESPESA").asText(r.col(8).num().twoDp());
          nota.field("TOTAL").asText(r.col(25).num().twoDp());
          nota.field("TOTAL_PRODUTO").asText(r.col(26).num().twoDp());

          const Kind& kind = kindOf(r.col(32));
          nota.field("STATUS").asText(kind.status);
          nota.field("NATUREZA").asText(kind.natureza);
          nota.field("IDENTIFICA_FORNECEDOR").asText(kind.identificaFornecedor);
          nota.field("NOTA_DEVOLUCAO").asText(kind.notaDevolucao);
          nota.field("NOTA_ENTRADA").asText(kind.notaEntrada);
          if (kind.party == Party::Client)
            nota.field("CLIENTE").asVariant(busca.buscar_cliente(r.col(3).first(80)));
          else if (kind.party == Party::Supplier)
            nota.field("CLIENTE").asVariant(busca.buscar_fornecedor_nota(r.col(3).first(80)));

          if (!r.col(24).trim().empty()) {
            nota.field("BASE_IPI").asText(r.col(26).num().twoDp());
            nota.field("VALOR_IPI").asText(r.col(24).num().twoDp());
          }
          if (!r.col(17).trim().empty()) {
            const Text base = r.col(17).num().twoDp();
            const Text valor = r.col(19).num().twoDp();
            nota.field("BASE_ICMS").asText(base);
            nota.field("VALOR_ICMS").asText(valor);
            // The rate from the values as stored, already at two decimals.
            const double b = base.num().value(), v = valor.num().value();
            if (b > 0 && v > 0)
              nota.field("ICMS").asText(Number(v / b * 100, r.regional()).whole());
          }
          if (!r.col(21).trim().empty()) {
            nota.field("BASE_SUBSTITUICAO").asText(r.col(21).num().twoDp());
            nota.field("VALOR_SUBSTITUICAO").asText(r.col(20).num().twoDp());
          }
          nota.post();
        };
      },
      .afterWalk = passagemNfe,
  };
  return exporter;
}

}  // namespace exporta::documents
