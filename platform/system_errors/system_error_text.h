#pragma once

#include <string>

namespace exporta {

// The system's own reason for an errno value, in Portuguese: the C library's Brazilian messages
// whatever the user's locale, so that a technician on an English machine reads the same text
// as every other message of the program. A machine without the pt_BR locale gives the text of
// the locale in force.
std::string systemErrorText(int error);

}  // namespace exporta
