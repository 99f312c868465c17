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

#include "export/mapping/vocabulary.h"
#include "export/target/target_database.h"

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

  // The same for a value from the grid: what is found keeps the value's column, and an error
  // of the query names it.
  Found buscar_cliente(const Text& name) { return found(name, &Lookups::buscar_cliente); }
  Found buscar_transportadora(const Text& name) {
    return found(name, &Lookups::buscar_transportadora);
  }
  Found buscar_fornecedor_nota(const Text& name) {
    return found(name, &Lookups::buscar_fornecedor_nota);
  }
  Found buscar_classificacao_fiscal(const Text& description) {
    return found(description, &Lookups::buscar_classificacao_fiscal);
  }
  Found buscar_numero_entrada(const Text& nota) {
    return found(nota, &Lookups::buscar_numero_entrada);
  }
  Text buscar_grupo(const Text& description) { return code(description, &Lookups::buscar_grupo); }
  Text buscar_fornecedor(const Text& name) { return code(name, &Lookups::buscar_fornecedor); }

  // Where the run reads the name a lookup is asked about, as the legacy file holds it (before
  // any cleaning): the cell of the column the asked value came from; none outside a row.
  void setLegacyText(std::function<std::optional<std::string_view>(int column)> legacyText) {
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
  // Most frequent first. The hints come from the register's names the lookups hold, or from
  // one query per register table the database was asked about instead.
  std::vector<Unresolved> unresolved();
  // Whether a lookup found nothing since the last call.
  bool takeMiss() { return std::exchange(missed_, false); }

 private:
  using ByCode = std::optional<std::int32_t> (Lookups::*)(std::string_view);
  using ByText = std::string (Lookups::*)(std::string_view);
  Found found(const Text& value, ByCode lookup) {
    const Asking asking(*this, value);
    return {withColumnOf(value, [&] { return (this->*lookup)(value.str()); }), value.column()};
  }
  Text code(const Text& value, ByText lookup) {
    const Asking asking(*this, value);
    return value.with(withColumnOf(value, [&] { return (this->*lookup)(value.str()); }));
  }
  // The column of the value a lookup is asked about, while it is asked.
  struct Asking {
    Asking(Lookups& lookups, const Text& value) : lookups_(lookups) {
      lookups_.askedColumn_ = value.column();
    }
    ~Asking() { lookups_.askedColumn_ = -1; }
    Asking(const Asking&) = delete;
    Asking& operator=(const Asking&) = delete;
    Lookups& lookups_;
  };
  int askedColumn_ = -1;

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
  std::function<std::optional<std::string_view>(int column)> legacyText_;
  bool missed_ = false;
};

}  // namespace exporta
