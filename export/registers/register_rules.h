#pragma once

#include <string>
#include <string_view>

#include "export/mapping/vocabulary.h"

namespace exporta::registers {

// The street, two blanks, the number. Never empty, so the address is never NULL; the column
// keeps its first 50 characters, which drops the number behind a long street.
std::string endereco(const Text& rua, const Text& numero);

// "2" only for the exact mark "FALSO" (the legacy systems wrote the flag as a word).
std::string_view inativo(const Text& marca);

}  // namespace exporta::registers
