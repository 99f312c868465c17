/*
 * Describes the supplier export, from the legacy file to the posted record. The row body returned
 * by beginRun keeps the dataset and the running code between rows, and writes one supplier for
 * each row it is given. Names and address parts are upper-cased, cut and cleaned, while document
 * and phone numbers are only upper-cased and cut.
 */
#include "export/registers/register_rules.h"
#include "export/registers/registers.h"

namespace exporta::registers {

// Suppliers get running codes in file order; other exports find them again by name.
const Exporter& fornecedor() {
  static const Exporter exporter{
      .name = "fornecedor",
      .legacyFile = "FORNECED.DBF",
      .columnsRead = 23,
      .datasets = {"qrfornecedor"},
      .progressMessage = "Exportando Fornecedor. Aguarde...",
      .progressStepMessage = "Exportando Fornecedores. Aguarde...",
      .tablesEmptied = {"fornecedor"},
      .progressFactor = 0.01,
      .keyTest = [](const RowContext& r) { return !r.col(0).upper().trim().empty(); },
      .skippedRowsCounted = false,
      .beginRun = [](RowContext& run) -> RowBody {
        // Inside the lambda this name hides the function fornecedor().
        Dataset& fornecedor = run.dataset("qrfornecedor");
        // mutable lets the body advance its own copy of codigo, which starts at 1 for each run.
        return [&fornecedor, codigo = 1](RowContext& r) mutable {
          fornecedor.append();
          fornecedor.field("CADASTRO").asInteger(codigo);
          fornecedor.field("NOME").asText(r.col(0).upper().first(50).clean());
          fornecedor.field("FANTASIA").asText(r.col(1).upper().first(20).clean());
          fornecedor.field("ENDERECO")
              .asText(
                  endereco(r.col(7).upper().first(50).clean(), r.col(8).upper().first(10).clean()));
          fornecedor.field("BAIRRO").asText(r.col(10).upper().first(40).clean());
          fornecedor.field("CEP").asText(r.col(13).upper().first(10));
          fornecedor.field("CNPJ_CPF").asText(r.col(5).upper().first(18));
          fornecedor.field("IE_RG").asText(r.col(3).upper().first(18));
          fornecedor.field("FONE").asText(r.col(14).upper().first(15));
          fornecedor.field("FAX").asText(r.col(15).upper().first(15));
          // Column 17 here, where the client file has its e-mail in 16; neither upper-cased nor
          // cleaned, so "@" survives.
          fornecedor.field("EMAIL").asText(r.col(17).first(60));
          fornecedor.field("INATIVO").asText(inativo(r.col(22)));
          fornecedor.post();
          // A row that throws earlier does not use up its code.
          ++codigo;
        };
      },
      .moneyColumns = {},
  };
  return exporter;
}

}  // namespace exporta::registers
