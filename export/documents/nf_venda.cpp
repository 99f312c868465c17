#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string_view>
#include <unordered_set>

#include "export/documents/document_rules.h"
#include "export/documents/documents.h"
#include "export/documents/run_facts.h"
#include "export/run/run_checks.h"
#include "source/file_names.h"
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

// The NF-e data of the invoices: read after the walk, up to its column 7.
const SecondFile& nfeFile() {
  static const SecondFile file{"nfe.DBF", 8, "As notas de venda ficam sem os dados da NF-e."};
  return file;
}

// Fills the four electronic-invoice columns of the invoices the walk stored. A file that does
// not load leaves the invoices as written, and the user is told (a check run counts it as a
// problem); a record whose invoice is not there is passed over and counted; when several
// records name one invoice, the last one decides. The run emptied NOTA and wrote every invoice
// itself, so the walk's keys answer the select by series and number.
void passagemNfe(RowContext& run) {
  RunEnvironment& env = run.environment();
  RunSummary& summary = run.summary();
  const std::string file = legacyFilePath(env.excelFolder, nfeFile().file);
  RunSummary::SecondPass& pass = summary.secondPass.emplace();
  pass.file = std::filesystem::path(file).filename().string();
  pass.documents = summary.rowsWritten;
  try {
    const LoadResult loaded = carregar_dados_grid(env.grid, file, env.regional, env.load);
    requireFields(summary.name, nfeFile().columnsRead, file, env.grid);
    summary.loadWarnings.insert(summary.loadWarnings.end(), loaded.warnings.begin(),
                                loaded.warnings.end());
    if (env.check) countMissingMemo(summary, file);
  } catch (const std::exception& e) {
    const std::string message = secondFileWarning(e, nfeFile());
    if (env.check) {
      ErrorPlace place;
      place.file = pass.file;
      summary.problems.push_back({message, place});
    } else {
      run.runWarning(message);
    }
    return;
  }
  run.setSourceFile(file);
  pass.loaded = true;
  pass.records = std::max(env.grid.rowCount() - 1, 0);
  Dataset& nota = run.dataset("qrnota");
  const InvoiceKeys& invoices = run.runState<InvoiceKeys>();
  std::unordered_set<std::int64_t> completed;
  for (int row = 1; row < env.grid.rowCount(); ++row) {
    pass.recordsSeen = row - 1;
    run.stopIfAsked();
    run.setRow(row);
    if (blank(run.col(7)) || blank(run.col(1))) continue;
    const std::int32_t numero = run.col(0).toInt();
    // The series goes as the file's text: the database reads it as a whole number.
    const Text serieText = run.col(1);
    const auto serie =
        withColumnOf(serieText, [&] { return invoices.find(serieText.str(), numero); });
    if (!serie) {
      ++pass.unmatched;
      continue;
    }
    nota.editRow({{"SERIE", *serie}, {"NUMERO", numero}});
    nota.field("IDENTIFICACAO_XML").asText(run.col(7));
    nota.field("NUMERO_LOTE_NFE").asText("1");
    nota.field("PROTOCOLO_ENVIO_NFE").asText(run.col(6));
    nota.field("NUMERO_RECIBO_NFE").asText(run.col(5));
    nota.post();
    // Like every row of the walk, each update is permanent at once.
    run.commitWrite();
    completed.insert(pairKey(*serie, numero));
    pass.completed = static_cast<int>(completed.size());
  }
  pass.recordsSeen = pass.records;
  pass.finished = true;
}

}  // namespace

const Exporter& nf_venda() {
  static const Exporter exporter{
      .name = "nf_venda",
      .legacyFile = "vendas.DBF",
      .columnsRead = 33,
      .datasets = {"qrnota"},
      .progressMessage = "Exportando NF Venda. Aguarde...",
      .progressStepMessage = {},
      .tablesEmptied = {"nota"},
      .progressFactor = 0.01,
      .keyTest = [](const RowContext& r) { return !blank(r.col(25)); },
      .skippedRowsCounted = false,
      .beginRun = [](RowContext& run) -> RowBody {
        Dataset& nota = run.dataset("qrnota");
        InvoiceKeys& written = run.runState<InvoiceKeys>();
        return [&nota, &written](RowContext& r) {
          auto f = [&nota](const char* name) -> Field& { return nota.field(name); };
          Lookups& busca = r.lookups();

          nota.append();
          f("NUMERO").asText(r.col(0).first(6));
          f("SERIE").asText(r.col(0).chars(7, 7));
          f("EMISSAO").asText(r.col(5).upper().first(10));
          f("DATA_SAIDA").asText(r.col(15).upper().first(10));
          f("TRANSPORTADORA").asVariant(busca.buscar_transportadora(r.col(12).first(80)));
          twoDp(f("QUANTIDADE"), r.col(9));
          twoDp(f("VOLUME"), r.col(9));
          f("ESPECIE").asText(r.col(10).upper().first(50).clean());
          f("MARCA").asText(r.col(11).upper().first(50).clean());
          f("OBSERVACAO_EXTRA").asText(r.col(27).upper().first(240));
          twoDp(f("VALOR_FRETE"), r.col(6));
          twoDp(f("VALOR_SEGURO"), r.col(7));
          twoDp(f("VALOR_DESPESA"), r.col(8));
          twoDp(f("TOTAL"), r.col(25));
          twoDp(f("TOTAL_PRODUTO"), r.col(26));

          const Kind& kind = kindOf(r.col(32));
          f("STATUS").asText(kind.status);
          f("NATUREZA").asText(kind.natureza);
          f("IDENTIFICA_FORNECEDOR").asText(kind.identificaFornecedor);
          f("NOTA_DEVOLUCAO").asText(kind.notaDevolucao);
          f("NOTA_ENTRADA").asText(kind.notaEntrada);
          if (kind.party == Party::Client)
            f("CLIENTE").asVariant(busca.buscar_cliente(r.col(3).first(80)));
          else if (kind.party == Party::Supplier)
            f("CLIENTE").asVariant(busca.buscar_fornecedor_nota(r.col(3).first(80)));

          if (!blank(r.col(24))) {
            twoDp(f("BASE_IPI"), r.col(26));
            twoDp(f("VALOR_IPI"), r.col(24));
          }
          if (!blank(r.col(17))) {
            twoDp(f("BASE_ICMS"), r.col(17));
            twoDp(f("VALOR_ICMS"), r.col(19));
            const double valor = stored(f("VALOR_ICMS")), base = stored(f("BASE_ICMS"));
            if (valor > 0 && base > 0)
              f("ICMS").asText(Number(valor / base * 100, r.regional()).whole());
          }
          if (!blank(r.col(21))) {
            twoDp(f("BASE_SUBSTITUICAO"), r.col(21));
            twoDp(f("VALOR_SUBSTITUICAO"), r.col(20));
          }
          nota.post();
          // Last: a row the frame undoes has failed before this.
          written.written(f("SERIE").readInteger(), f("NUMERO").readInteger());
        };
      },
      .afterWalk = passagemNfe,
      .secondFiles = {nfeFile()},
      .moneyColumns = {{"NOTA",
                        {"TOTAL", "TOTAL_PRODUTO", "VALOR_FRETE", "VALOR_SEGURO", "VALOR_DESPESA",
                         "BASE_IPI", "VALOR_IPI", "BASE_ICMS", "VALOR_ICMS", "BASE_SUBSTITUICAO",
                         "VALOR_SUBSTITUICAO"}}},
  };
  return exporter;
}

}  // namespace exporta::documents
