/*
 * Describes the client export: the legacy file it reads, the dataset it fills and the way one grid
 * row becomes one client record. beginRun fetches the dataset once and returns the row body, which
 * holds the running code and appends, fills and posts a record for each row it is given. Columns
 * are numbered from 0, so the highest one used, 42, agrees with columnsRead.
 */
#include <string_view>
#include <utility>

#include "export/registers/register_rules.h"
#include "export/registers/registers.h"

namespace exporta::registers {

namespace {

// The new system's client flags, the same answers for every client.
constexpr std::pair<std::string_view, std::string_view> kFlags[] = {
    {"IMOVEIS", "1"},         {"ALUGUEL", "1"},
    {"SUPERIOR", "1"},        {"SPC", "1"},
    {"SERASA", "1"},          {"BLOQUEAR_VENDA", "1"},
    {"CLIENTE_SPC", "1"},     {"AUTOMOVEIS", "1"},
    {"EXPORTADO", "1"},       {"NAO_IMPRIME_CARTA_DEBITO", "2"},
    {"RESIDENCIA_FIXA", "1"}, {"PRESTACOES_PENDENTES_LOJAS", "1"},
    {"ACERTO", "2"},          {"POSSUI_CONTRATO_MANUTENCAO", "1"},
};

}  // namespace

// Clients get running codes in file order; coupons and invoices find them again by name.
// EMPRESA_CONVENIO is left NULL.
const Exporter& cliente() {
  // Built on the first call and shared by later ones; anything that changes during a run belongs
  // in the row body, not here.
  static const Exporter exporter{
      .name = "cliente",
      .legacyFile = "CLIENTES.DBF",
      .columnsRead = 43,
      .datasets = {"qrcliente"},
      .progressMessage = "Exportando Cliente. Aguarde...",
      .progressStepMessage = {},
      .tablesEmptied = {"Cliente"},
      .progressFactor = 0.01,
      .keyTest = [](const RowContext& r) { return !r.col(0).upper().trim().empty(); },
      .skippedRowsCounted = false,
      .beginRun = [](RowContext& run) -> RowBody {
        Dataset& cliente = run.dataset("qrcliente");
        // The counter lives in the closure, so each beginRun starts again at 1. The dataset is
        // held by reference and must outlive the body.
        return [&cliente, codigo = 1](RowContext& r) mutable {
          cliente.append();
          cliente.field("CADASTRO").asInteger(codigo);
          // Cutting to 50 characters before cleaning also bounds the bytes, since clean() leaves
          // one byte per character.
          cliente.field("NOME").asText(r.col(0).upper().first(50).clean());
          cliente.field("FANTASIA").asText(r.col(1).upper().first(20).clean());
          cliente.field("ENDERECO")
              .asText(
                  endereco(r.col(7).upper().first(50).clean(), r.col(8).upper().first(10).clean()));
          cliente.field("BAIRRO").asText(r.col(10).upper().first(40).clean());
          // Codes and phone numbers are not cleaned: a sign such as "+" would become "A".
          cliente.field("CEP").asText(r.col(13).upper().first(10));
          cliente.field("CNPJ_CPF").asText(r.col(5).upper().first(18));
          cliente.field("IE_RG").asText(r.col(3).upper().first(18));
          cliente.field("FONE").asText(r.col(14).upper().first(15));
          cliente.field("FAX").asText(r.col(15).upper().first(15));
          // The address keeps its case and is not cleaned, which would turn "@" into "A".
          cliente.field("EMAIL").asText(r.col(16).first(60));
          cliente.field("PAI").asText(r.col(22).upper().first(50).clean());
          cliente.field("MAE").asText(r.col(23).upper().first(50).clean());
          cliente.field("CONJ_NOME").asText(r.col(24).upper().first(50).clean());
          cliente.field("PROFISSAO").asText(r.col(26).upper().first(50).clean());
          // The first 10 characters are the date; a time behind it is dropped.
          cliente.field("DATA_NASCIMENTO").asText(r.col(28).upper().first(10));
          cliente.field("DATA_CADASTRO").asText(r.col(29).upper().first(10));
          cliente.field("INATIVO").asText(inativo(r.col(42)));
          for (const auto& [coluna, valor] : kFlags) cliente.field(coluna).asText(valor);
          cliente.post();
          // Reached only once post() has returned, so a row that throws leaves its code to the
          // next row.
          ++codigo;
        };
      },
      .moneyColumns = {},
  };
  return exporter;
}

}  // namespace exporta::registers
