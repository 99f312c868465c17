/*
 * Describes the carrier export: ten legacy columns, one dataset and one record for each row the
 * body is given. beginRun fetches the dataset and returns a body that owns the running code, so
 * numbering restarts with each run. The address is put together from two columns that lie apart,
 * the street in 2 and the number in 8.
 */
#include "export/registers/register_rules.h"
#include "export/registers/registers.h"

namespace exporta::registers {

// Carriers get running codes in file order; the documents find them again by name.
const Exporter& transportadora() {
  static const Exporter exporter{
      .name = "transportadora",
      .legacyFile = "TRANSPOR.DBF",
      .columnsRead = 10,
      .datasets = {"qrtransportadora"},
      .progressMessage = "Exportando Transportadora. Aguarde...",
      .progressStepMessage = {},
      .tablesEmptied = {"transportadora"},
      .progressFactor = 0.01,
      .keyTest = [](const RowContext& r) { return !r.col(0).upper().trim().empty(); },
      .skippedRowsCounted = false,
      .beginRun = [](RowContext& run) -> RowBody {
        Dataset& transportadora = run.dataset("qrtransportadora");
        return [&transportadora, codigo = 1](RowContext& r) mutable {
          transportadora.append();
          transportadora.field("CADASTRO").asInteger(codigo);
          transportadora.field("NOME").asText(r.col(0).upper().first(50).clean());
          // Not cleaned, so a character outside limpar_texto's set stays as typed instead of
          // becoming "A".
          transportadora.field("PLACA").asText(r.col(1).upper().first(10));
          transportadora.field("ENDERECO")
              .asText(
                  endereco(r.col(2).upper().first(50).clean(), r.col(8).upper().first(10).clean()));
          transportadora.field("BAIRRO").asText(r.col(3).upper().first(40).clean());
          transportadora.field("CNPJ_CPF").asText(r.col(5).upper().first(18));
          transportadora.field("IE_RG").asText(r.col(6).upper().first(18));
          transportadora.field("FONE").asText(r.col(7).upper().first(15));
          transportadora.field("EMAIL").asText(r.col(9).first(60));
          // No column is read for this flag; "1" is what inativo() gives for any mark but "FALSO".
          transportadora.field("INATIVO").asText("1");
          transportadora.post();
          // Advances after the post, so codes follow the rows posted, not the grid's row numbers.
          ++codigo;
        };
      },
      .moneyColumns = {},
  };
  return exporter;
}

}  // namespace exporta::registers
