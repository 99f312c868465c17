/*
 * Describes the group export, in which one legacy row feeds two datasets. The row body prepares
 * the description once, posts the group and then posts a subgroup that refers to it. It keeps no
 * counter, as the codes come from the row itself.
 */
#include "export/registers/registers.h"

namespace exporta::registers {

// Every legacy group becomes a group and a subgroup beneath it, both numbered by the grid row.
const Exporter& grupo() {
  static const Exporter exporter{
      .name = "grupo",
      .legacyFile = "GRUPO.DBF",
      .columnsRead = 1,
      .datasets = {"qrgrupo", "qrsubgrupo"},
      .progressMessage = "Exportando Grupo de Produtos. Aguarde...",
      .progressStepMessage = {},
      .tablesEmptied = {"grupo", "subgrupo"},
      .progressFactor = 0.05,
      .keyTest = [](const RowContext& r) { return !r.col(0).upper().trim().empty(); },
      .skippedRowsCounted = true,
      .beginRun = [](RowContext& run) -> RowBody {
        Dataset& grupo = run.dataset("qrgrupo");
        Dataset& subgrupo = run.dataset("qrsubgrupo");
        return [&grupo, &subgrupo](RowContext& r) {
          // Cleaned but not cut here, unlike the names in the other registers.
          const Text descricao = r.col(0).upper().clean();

          grupo.append();
          grupo.field("CADASTRO").asInteger(r.row());
          grupo.field("DESCRICAO").asText(descricao);
          grupo.post();

          subgrupo.append();
          // The link to the parent: row 7 gives group 7 and, beneath it, subgroup 7.
          subgrupo.field("GRUPO").asInteger(r.row());
          subgrupo.field("CADASTRO").asInteger(r.row());
          subgrupo.field("DESCRICAO").asText(descricao);
          subgrupo.post();
        };
      },
      .moneyColumns = {},
  };
  return exporter;
}

}  // namespace exporta::registers
