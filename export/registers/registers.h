#pragma once

#include "export/run_frame.h"

namespace exporta::registers {

const Exporter& grupo();
const Exporter& fornecedor();
const Exporter& produto();
const Exporter& cliente();
const Exporter& transportadora();

}  // namespace exporta::registers
