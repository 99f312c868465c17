/*
 * Turns names into register codes, and legacy purchase numbers into invoices, through hash maps
 * held in memory. Each table is read whole on the first lookup that needs it and not again, so
 * rows added to it later are not seen by the same object. Stored and searched names pass through
 * the same conversion before they are compared, and where rows share a key the lowest code or
 * NUMERO wins.
 */
#include "export/lookups.h"

#include <limits>
#include <unordered_map>

#include "export/text_helpers.h"
#include "platform/firebird/engine_numbers.h"
#include "platform/firebird/win1252.h"

namespace exporta {

namespace {

// A text as the database compares it: in the connection's code page (a character it lacks
// arrives as '?'), trailing blanks not counting.
std::string comparable(std::string_view utf8, std::size_t prefix = std::string::npos) {
  std::string bytes = fb::utf8ToWin1252(utf8);
  // Cut after the conversion, when one byte is one character, and before the blanks are dropped:
  // "CASA DO SOL LTDA" cut to 12 ends in a blank and becomes "CASA DO SOL".
  if (bytes.size() > prefix) bytes.resize(prefix);
  while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
  return bytes;
}

// A double loses its fraction (12.9 gives 12); a value of any other type than these three gives
// none.
std::optional<std::int32_t> asInteger(const Value& v) {
  if (auto i = std::get_if<std::int32_t>(&v)) return *i;
  if (auto d = std::get_if<double>(&v)) return static_cast<std::int32_t>(*d);
  if (auto s = std::get_if<std::string>(&v)) return tryParseIntegerField(*s);
  return std::nullopt;
}

constexpr std::size_t kWhole = std::string::npos;

}  // namespace

struct Lookups::CodeIndex {
  using Codes = std::unordered_map<std::string, std::int32_t>;
  // Keeps the pointer without copying the text, so sql must outlive the index, as a string literal
  // does.
  CodeIndex(const char* sql, std::size_t prefix) : sql(sql), prefix(prefix) {}
  const char* sql;     // selects CHAVE and CADASTRO
  std::size_t prefix;  // kWhole, or also by the first characters of the stored text
  bool loaded = false;
  Codes codes;
  Codes byPrefix;
};

// Purchase invoices by their legacy number NOTA; of several with the same NOTA, the one with the
// lowest NUMERO is held.
struct Lookups::Entradas {
  struct Invoice {
    std::int32_t numero;
    std::optional<std::int32_t> serie;
  };
  bool anyNota = false;  // the query compares only where a NOTA is stored
  std::unordered_map<std::int32_t, Invoice> byNota;
};

// No query runs here. Each select must name its columns chave and cadastro, because find reads
// them by those names.
Lookups::Lookups(TargetDatabase& db)
    : db_(db),
      cliente_(std::make_unique<CodeIndex>("select nome chave, cadastro from cliente", kWhole)),
      transportadora_(
          std::make_unique<CodeIndex>("select nome chave, cadastro from transportadora", kWhole)),
      fornecedor_(std::make_unique<CodeIndex>("select nome chave, cadastro from fornecedor", 12)),
      grupo_(std::make_unique<CodeIndex>("select descricao chave, cadastro from grupo", kWhole)),
      classificacao_(std::make_unique<CodeIndex>(
          "select descricao chave, cadastro from classificacao_fiscal", kWhole)) {}

// Defined here because the unique_ptr members can only be destroyed where CodeIndex and Entradas
// are complete types.
Lookups::~Lookups() = default;

// With byPrefix the caller must have cut the value already, since only the stored texts are cut
// here. An index built with kWhole has an empty byPrefix map and finds nothing that way.
std::optional<std::int32_t> Lookups::find(CodeIndex& index, std::string_view value, bool byPrefix) {
  if (!index.loaded) {
    // The lowest code: the row written first, whatever order the pages give.
    auto keep = [](CodeIndex::Codes& codes, std::string key, std::int32_t code) {
      auto [it, inserted] = codes.try_emplace(std::move(key), code);
      if (!inserted && code < it->second) it->second = code;
    };
    auto query = db_.prepare(index.sql);
    query->forEachRow([&] {
      const Value key = query->column("chave");
      const auto code = asInteger(query->column("cadastro"));
      // A row without a code or without a text name cannot answer a lookup and is left out.
      if (!code || !std::holds_alternative<std::string>(key)) return;
      const std::string& text = std::get<std::string>(key);
      keep(index.codes, comparable(text), *code);
      if (index.prefix != kWhole) keep(index.byPrefix, comparable(text, index.prefix), *code);
    });
    // Set only after the whole read: if the query throws, the next lookup reads the table again,
    // and keep makes the repeated rows harmless.
    index.loaded = true;
  }
  const CodeIndex::Codes& codes = byPrefix ? index.byPrefix : index.codes;
  const auto it = codes.find(comparable(value));
  if (it == codes.end()) return std::nullopt;
  return it->second;
}

std::optional<std::int32_t> Lookups::buscar_cliente(std::string_view name) {
  return find(*cliente_, limpar_texto(name));
}

std::optional<std::int32_t> Lookups::buscar_transportadora(std::string_view name) {
  return find(*transportadora_, limpar_texto(name));
}

std::optional<std::int32_t> Lookups::buscar_fornecedor_nota(std::string_view name) {
  const std::string value = upperAscii(limpar_texto(name));
  if (auto code = find(*fornecedor_, value)) return code;
  // The full name had no match, so its first 12 characters are tried: "TINTAS ITAANA" becomes
  // "TINTAS ITAAN", which finds a stored "TINTAS ITAANA LTDA".
  return find(*fornecedor_, firstCharacters(value, 12), true);
}

std::string Lookups::buscar_grupo(std::string_view description) {
  const auto code = find(*grupo_, limpar_texto(description));
  return code ? std::to_string(*code) : std::string();
}

// Unlike buscar_fornecedor_nota, this neither upper-cases the name nor falls back to the prefix.
std::string Lookups::buscar_fornecedor(std::string_view name) {
  const auto code = find(*fornecedor_, limpar_texto(name));
  return code ? std::to_string(*code) : std::string();
}

std::optional<std::int32_t> Lookups::buscar_classificacao_fiscal(std::string_view description) {
  return find(*classificacao_, description);
}

Lookups::Entradas& Lookups::entradas() {
  if (entradas_) return *entradas_;
  auto loaded = std::make_unique<Entradas>();
  auto query = db_.prepare("select numero, nota, serie from entrada");
  query->forEachRow([&] {
    const auto nota = asInteger(query->column("nota"));
    const auto numero = asInteger(query->column("numero"));
    if (!nota || !numero) return;
    loaded->anyNota = true;
    const Entradas::Invoice invoice{*numero, asInteger(query->column("serie"))};
    auto [it, inserted] = loaded->byNota.try_emplace(*nota, invoice);
    // Number and series are replaced together, so the series is that of the invoice kept: NUMERO
    // 15 then 9 leaves 9 with its own series.
    if (!inserted && invoice.numero < it->second.numero) it->second = invoice;
  });
  // Stored only when complete; a read that throws leaves entradas_ empty, and the next call starts
  // over.
  entradas_ = std::move(loaded);
  return *entradas_;
}

std::optional<std::int32_t> Lookups::buscar_numero_entrada(std::string_view nota) {
  Entradas& e = entradas();
  // Comes before the conversion, so with no NOTA stored even a text that is no number gives none
  // instead of an error.
  if (!e.anyNota) return std::nullopt;
  const std::int64_t value = fb::engineInteger(nota);
  // Without this check the cast could land on another invoice: 4294967301 would become 5.
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  const auto it = e.byNota.find(static_cast<std::int32_t>(value));
  if (it == e.byNota.end()) return std::nullopt;
  return it->second.numero;
}

std::optional<std::int32_t> Lookups::buscar_serie_entrada(std::int32_t nota) {
  Entradas& e = entradas();
  const auto it = e.byNota.find(nota);
  if (it == e.byNota.end()) return std::nullopt;
  // None means there is no such invoice, while 0 means it exists without a series.
  return it->second.serie.value_or(0);
}

}  // namespace exporta
