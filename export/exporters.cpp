#include "export/exporters.h"

#include <algorithm>

#include "export/documents/documents.h"
#include "export/registers/registers.h"

namespace exporta {

const std::vector<const Exporter*>& allExporters() {
  // Registers before the documents that name them; groups and suppliers before products.
  static const std::vector<const Exporter*> exporters{
      &registers::grupo(),
      &registers::fornecedor(),
      &registers::produto(),
      &registers::cliente(),
      &registers::transportadora(),
      &documents::cf(),
      &documents::it_fiscal(),
      &documents::entrada(),
      &documents::it_compra(),
      // Sales invoices after the registers they name; their items after them; payables after
      // the purchase invoices that give their series.
      &documents::nf_venda(),
      &documents::it_nota(),
      &documents::pagar(),
  };
  return exporters;
}

const Exporter* findExporter(std::string_view name) {
  const auto& all = allExporters();
  const auto it =
      std::find_if(all.begin(), all.end(), [&](const Exporter* e) { return e->name == name; });
  return it == all.end() ? nullptr : *it;
}

}  // namespace exporta
