#pragma once

#include <string>

#include "platform/firebird/firebird.h"

namespace exporta::fb {

// One line in Portuguese on what an error of the database means and what the technician can do
// about it, for the errors met in a shop: login refused, server unreachable, file not found or
// not allowed, a file of another Firebird version, a file or rows another program holds, a full
// disk. "" for any other error. It goes beside the library's text, never instead of it.
std::string errorHelp(const Error& error);

}  // namespace exporta::fb
