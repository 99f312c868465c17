#pragma once

#include "export/run_frame.h"

namespace exporta::registers {

const Exporter& grupo();

}  // namespace exporta::registers
