/*
 * Declares the accessors through which a caller obtains each register export's description.
 */
#pragma once

#include "export/run/exporter.h"

namespace exporta::registers {

const Exporter& grupo();
const Exporter& fornecedor();
const Exporter& produto();
const Exporter& cliente();
const Exporter& transportadora();

}  // namespace exporta::registers
