#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "export/target_database.h"

namespace exporta {

// Name-to-code lookups of one run, against tables the run does not write, answering as the
// database's own equality of text does; where several rows match, the one written first (the
// lowest code). A column compared plainly (the connection's code page, binary, trailing blanks
// not counting) is read once, on first use, into a hash map. Any other column (a case- or
// accent-insensitive collation, another character set) is asked by a prepared query, once per
// exact value.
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

  // The purchase invoice (lowest NUMERO) whose legacy number NOTA the text gives, read as the
  // database reads a text compared with an integer column: '12.5' finds 13, and a text that
  // is no number raises the database's conversion error once there is a NOTA to compare.
  std::optional<std::int32_t> buscar_numero_entrada(std::string_view nota);
  // The series of the purchase invoice with that legacy number; a NULL series reads 0.
  std::optional<std::int32_t> buscar_serie_entrada(std::int32_t nota);

  // Where the run reads the name a lookup is asked about, as the legacy file holds it (before
  // any cleaning): the cell the row body read last; none outside a row.
  void setLegacyText(std::function<std::optional<std::string_view>()> legacyText) {
    legacyText_ = std::move(legacyText);
  }

  // A name a lookup found nothing for, as the legacy file holds it, and how many times it was
  // asked; the hint names a register row that matches it but for letter case and accents:
  // "existe como 'TINTAS ITAANA LTDA - EPP', cadastro 38".
  struct Unresolved {
    std::string lookup;  // "cliente", "fornecedor", ...
    std::string value;
    int count = 0;
    std::string hint;
  };
  // Most frequent first. Looks for the hints: one query per register table with a name not
  // found.
  std::vector<Unresolved> unresolved();
  // Whether a lookup found nothing since the last call.
  bool takeMiss() { return std::exchange(missed_, false); }

 private:
  enum Kind { kCliente, kTransportadora, kFornecedor, kGrupo, kClassificacao, kEntrada, kKinds };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // A blank value is no name to find: it is not counted.
  template <class T>
  T counted(Kind kind, std::string_view value, T found);
  struct CodeIndex;
  struct Entradas;
  // byPrefix: among the stored texts cut to the index's prefix.
  std::optional<std::int32_t> find(CodeIndex& index, std::string_view value, bool byPrefix = false);
  void load(CodeIndex& index);
  std::optional<std::int32_t> ask(CodeIndex& index, const std::string& value, bool byPrefix);
  Entradas& entradas();
  std::optional<std::int32_t> numeroEntrada(std::string_view nota);

  TargetDatabase& db_;
  std::unique_ptr<CodeIndex> cliente_, transportadora_, fornecedor_, grupo_, classificacao_;
  std::unique_ptr<Entradas> entradas_;
  // By the legacy text: how many times, and the value looked up.
  struct Miss {
    int count = 0;
    std::string searched;
  };
  std::unordered_map<std::string, Miss, Hash, std::equal_to<>> misses_[kKinds];
  std::function<std::optional<std::string_view>()> legacyText_;
  bool missed_ = false;
};

}  // namespace exporta
