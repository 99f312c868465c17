// The list of exports: every export this program has, in the order `tudo` runs them. A new
// export is a file in registers/ or documents/ and a line here.
#pragma once

#include <string_view>
#include <vector>

#include "export/run/exporter.h"

namespace exporta {

// The twelve exports in dependency order (the order `tudo` runs them).
const std::vector<const Exporter*>& allExporters();
// nullptr when there is no export of that name.
const Exporter* findExporter(std::string_view name);

}  // namespace exporta
