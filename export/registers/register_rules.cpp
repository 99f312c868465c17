/*
 * Joins street and number into one address and turns the legacy mark into a flag.
 */
#include "export/registers/register_rules.h"

namespace exporta::registers {

std::string endereco(const Text& rua, const Text& numero) {
  return rua.str() + "  " + numero.str();
}

std::string_view inativo(const Text& marca) { return marca == "FALSO" ? "2" : "1"; }

}  // namespace exporta::registers
