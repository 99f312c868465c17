#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "export/target_database.h"

namespace exporta {

// Name-to-code lookups of one run. Each query is prepared once and takes its value as a
// parameter; answers are remembered per exact value, since a run never writes the tables that
// it looks names up in.
class Lookups {
 public:
  explicit Lookups(TargetDatabase& db);
  ~Lookups();

  // Clients, carriers: by the cleaned name. Suppliers: cleaned and upper-cased, then by the
  // first 12 characters.
  std::optional<std::int32_t> buscar_cliente(std::string_view name);
  std::optional<std::int32_t> buscar_transportadora(std::string_view name);
  std::optional<std::int32_t> buscar_fornecedor_nota(std::string_view name);

  // The products' lookups: codes as decimal text, "" when not found.
  std::string buscar_grupo(std::string_view description);
  std::string buscar_fornecedor(std::string_view name);
  // By the text as given (not cleaned).
  std::optional<std::int32_t> buscar_classificacao_fiscal(std::string_view description);

 private:
  struct NameQuery;
  std::optional<std::int32_t> ask(NameQuery& query, const std::string& value);

  TargetDatabase& db_;
  std::unique_ptr<NameQuery> cliente_, transportadora_, fornecedor_, fornecedor12_, grupo_,
      classificacao_;
};

}  // namespace exporta
