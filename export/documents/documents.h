/*
 * Declares the accessors through which a run reaches the exporters of the legacy documents.
 */
#pragma once

#include "export/run/exporter.h"

namespace exporta::documents {

const Exporter& cf();
const Exporter& it_fiscal();
const Exporter& entrada();
const Exporter& it_compra();
const Exporter& nf_venda();
const Exporter& it_nota();
const Exporter& pagar();

}  // namespace exporta::documents
