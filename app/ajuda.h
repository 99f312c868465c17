// The window's own command line, read before the window exists so that it answers without a
// display: --help and --version print and end the program; every other argument is left to Qt.
#pragma once

#include <optional>
#include <ostream>
#include <string>

// The text of exporta --help, with the work folder in use.
std::string texto_ajuda();

// Prints the help or the version when asked for and gives the exit status; nothing otherwise.
std::optional<int> responder_ajuda(int argc, const char* const* argv, std::ostream& saida);
