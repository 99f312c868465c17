#include "export/lookups/lookups.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <unordered_map>

#include "export/mapping/text_helpers.h"
#include "platform/firebird/engine_numbers.h"
#include "platform/firebird/firebird.h"
#include "platform/firebird/win1252.h"

namespace exporta {

namespace {

// Bytes of the connection's code page as the database compares them: trailing blanks not
// counting.
std::string_view comparedPart(std::string_view bytes, std::size_t prefix = std::string::npos) {
  bytes = bytes.substr(0, prefix);
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  return bytes;
}

// A text as the database compares it: in the connection's code page (a character it lacks
// arrives as '?'), trailing blanks not counting.
std::string comparable(std::string_view utf8) {
  std::string bytes = fb::utf8ToWin1252(utf8);
  bytes.resize(comparedPart(bytes).size());
  return bytes;
}

std::optional<std::int32_t> asInteger(const Value& v) {
  if (auto i = std::get_if<std::int32_t>(&v)) return *i;
  if (auto d = std::get_if<double>(&v)) return static_cast<std::int32_t>(*d);
  if (auto s = std::get_if<std::string>(&v)) return tryParseIntegerField(*s);
  return std::nullopt;
}

constexpr std::size_t kWhole = std::string::npos;

std::string withoutTrailingBlanks(const Value& v) {
  const auto* text = std::get_if<std::string>(&v);
  return text ? std::string(comparedPart(*text)) : std::string();
}

// Whether the database compares the column with a text the program sends as the map does:
// the column in the connection's code page with its binary collation, and that code page's
// default collation, which such a text carries, binary too (a default of WIN_PTBR makes even
// a binary column compare without regard to case or accents). True also when the table or the
// column is not there: the map's read then raises the server's own error.
bool comparedPlainly(TargetDatabase& db, const char* table, const char* column) {
  auto query = db.prepare(
      "select f.rdb$field_type tipo, cs.rdb$character_set_name conjunto, "
      "cs.rdb$default_collate_name padrao, "
      "coalesce(rf.rdb$collation_id, f.rdb$collation_id) ordenacao, "
      "co.rdb$collation_attributes atributos "
      "from rdb$relation_fields rf "
      "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
      "left join rdb$character_sets cs on cs.rdb$character_set_id = f.rdb$character_set_id "
      "left join rdb$collations co on co.rdb$character_set_id = f.rdb$character_set_id "
      "and co.rdb$collation_id = coalesce(rf.rdb$collation_id, f.rdb$collation_id) "
      "where rf.rdb$relation_name = :tabela and rf.rdb$field_name = :coluna");
  query->bind("tabela", std::string(table));
  query->bind("coluna", std::string(column));
  if (!query->open()) return true;
  constexpr std::int32_t kChar = 14, kVarChar = 37;
  constexpr std::int32_t kPadSpace = 1;  // neither case- nor accent-insensitive
  const auto type = asInteger(query->column("tipo"));
  const std::string charset = withoutTrailingBlanks(query->column("conjunto"));
  // Collation 0 is the character set's own binary one, named as the character set.
  return (type == kChar || type == kVarChar) && charset == fb::ConnectionSettings{}.charset &&
         withoutTrailingBlanks(query->column("padrao")) == charset &&
         asInteger(query->column("ordenacao")) == 0 &&
         asInteger(query->column("atributos")) == kPadSpace;
}

// The base letter of U+00C0 to U+00FF, which are also the bytes 0xC0 to 0xFF of Windows-1252;
// '\0' keeps the character as it is.
constexpr char kBaseLetter[] =
    "AAAAAAACEEEEIIII"
    "DNOOOOO\0OUUUUY\0S"
    "AAAAAAACEEEEIIII"
    "DNOOOOO\0OUUUUY\0Y";

char upperLetter(unsigned char c) {
  return static_cast<char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
}

// A name as a person would compare it: without regard to letter case or accents (the letters
// of the Latin-1 range taken to their base letter), trailing blanks not counting.
std::string foldedName(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if ((c == 0xC3) && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[i + 1]);
      if (next >= 0x80 && next <= 0xBF && kBaseLetter[next - 0x80] != '\0') {
        out += kBaseLetter[next - 0x80];
        ++i;
        continue;
      }
    }
    out += upperLetter(c);
  }
  out.resize(comparedPart(out).size());
  return out;
}

// The same form of a name stored in Windows-1252, into out: what foldedName gives for the name
// in UTF-8, without converting every stored name first.
void foldStoredName(std::string_view bytes, std::string& out) {
  out.clear();
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0xC0 && kBaseLetter[b - 0xC0] != '\0')
      out += kBaseLetter[b - 0xC0];
    else if (b >= 0x80)
      fb::win1252ToUtf8(std::string_view(&c, 1), out);
    else
      out += upperLetter(b);
  }
  out.resize(comparedPart(out).size());
}

}  // namespace

struct Lookups::CodeIndex {
  using Codes = std::unordered_map<std::string, std::int32_t, Hash, std::equal_to<>>;
  using Answers = std::unordered_map<std::string, std::optional<std::int32_t>>;
  CodeIndex(const char* table, const char* column, std::size_t prefix)
      : table(table), column(column), prefix(prefix) {}
  const char* table;   // as the system tables name them
  const char* column;  // the text looked up; the code is CADASTRO
  std::size_t prefix;  // kWhole, or also by the first characters of the stored text
  enum class Way { Unknown, Map, Query } way = Way::Unknown;
  // Map: stored text as compared, with its lowest code.
  Codes codes;
  Codes byPrefix;
  // Query: the database's answer per value asked.
  std::unique_ptr<Query> whole, first;
  Answers answers;
  Answers prefixAnswers;
};

struct Lookups::Entradas {
  struct Invoice {
    std::int32_t numero;
    std::optional<std::int32_t> serie;
  };
  std::unordered_map<std::int32_t, Invoice> byNota;
  // The texts the database was asked about, and its answers.
  std::unique_ptr<Query> query;
  std::unordered_map<std::string, std::optional<std::int32_t>> asked;
};

Lookups::Lookups(TargetDatabase& db)
    : db_(db),
      cliente_(std::make_unique<CodeIndex>("CLIENTE", "NOME", kWhole)),
      transportadora_(std::make_unique<CodeIndex>("TRANSPORTADORA", "NOME", kWhole)),
      fornecedor_(std::make_unique<CodeIndex>("FORNECEDOR", "NOME", 12)),
      grupo_(std::make_unique<CodeIndex>("GRUPO", "DESCRICAO", kWhole)),
      classificacao_(std::make_unique<CodeIndex>("CLASSIFICACAO_FISCAL", "DESCRICAO", kWhole)) {}

Lookups::~Lookups() = default;

void Lookups::load(CodeIndex& index) {
  if (!comparedPlainly(db_, index.table, index.column)) {
    index.way = CodeIndex::Way::Query;
    return;
  }
  // The lowest code: the row written first, whatever order the pages give.
  // The stored bytes themselves: the column is in the connection's code page.
  auto keep = [](CodeIndex::Codes& codes, std::string_view key, std::int32_t code) {
    const auto it = codes.find(key);
    if (it == codes.end())
      codes.emplace(std::string(key), code);
    else if (code < it->second)
      it->second = code;
  };
  auto query =
      db_.prepare(std::string("select ") + index.column + " chave, cadastro from " + index.table);
  query->forEachRow([&] {
    const auto key = query->storedText("chave");
    const auto code = asInteger(query->column("cadastro"));
    if (!code || !key) return;
    keep(index.codes, comparedPart(*key), *code);
    if (index.prefix != kWhole) keep(index.byPrefix, comparedPart(*key, index.prefix), *code);
  });
  index.way = CodeIndex::Way::Map;
}

std::optional<std::int32_t> Lookups::ask(CodeIndex& index, const std::string& value,
                                         bool byPrefix) {
  CodeIndex::Answers& answers = byPrefix ? index.prefixAnswers : index.answers;
  if (const auto it = answers.find(value); it != answers.end()) return it->second;
  std::unique_ptr<Query>& query = byPrefix ? index.first : index.whole;
  if (!query) {
    const std::string stored = byPrefix ? "substring(" + std::string(index.column) +
                                              " from 1 for " + std::to_string(index.prefix) + ")"
                                        : std::string(index.column);
    query = db_.prepare(std::string("select min(cadastro) cadastro from ") + index.table +
                        " where " + stored + " = " + literalParameter("valor"));
  }
  query->bind("valor", value);
  query->open();
  const auto code = asInteger(query->column("cadastro"));
  answers.emplace(value, code);
  return code;
}

std::optional<std::int32_t> Lookups::find(CodeIndex& index, std::string_view value, bool byPrefix) {
  if (index.way == CodeIndex::Way::Unknown) load(index);
  if (index.way == CodeIndex::Way::Query) return ask(index, std::string(value), byPrefix);
  const CodeIndex::Codes& codes = byPrefix ? index.byPrefix : index.codes;
  const auto it = codes.find(comparable(value));
  if (it == codes.end()) return std::nullopt;
  return it->second;
}

template <class T>
T Lookups::counted(Kind kind, std::string_view value, T found) {
  if (found || comparable(value).empty()) return found;
  missed_ = true;
  std::optional<std::string_view> legacy;
  if (legacyText_ && askedColumn_ >= 0) legacy = legacyText_(askedColumn_);
  const std::string_view key = legacy ? *legacy : value;
  auto& misses = misses_[kind];
  auto it = misses.find(key);
  if (it == misses.end()) it = misses.emplace(std::string(key), Miss{0, std::string(value)}).first;
  ++it->second.count;
  return found;
}

std::vector<Lookups::Unresolved> Lookups::unresolved() {
  static const char* const names[kKinds] = {"cliente", "transportadora",       "fornecedor",
                                            "grupo",   "classificação fiscal", "nota de compra"};
  const CodeIndex* registers[kKinds] = {cliente_.get(), transportadora_.get(), fornecedor_.get(),
                                        grupo_.get(),   classificacao_.get(),  nullptr};
  std::vector<Unresolved> all;
  for (int kind = 0; kind < kKinds; ++kind) {
    if (misses_[kind].empty()) continue;
    // The names not found without case and accents, each with the register row that matches
    // it so, the lowest code (kNone: none).
    constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::max();
    std::unordered_map<std::string, std::pair<std::string, std::int32_t>> hints;
    for (const auto& [legacy, miss] : misses_[kind])
      for (std::string form : {foldedName(miss.searched), foldedName(legacy)})
        if (!form.empty()) hints.try_emplace(std::move(form), std::string(), kNone);
    const auto consider = [&hints](const std::string& folded, std::int32_t code, auto text) {
      const auto it = hints.find(folded);
      if (it != hints.end() && code < it->second.second) it->second = {text(), code};
    };
    std::string failed;
    if (const CodeIndex* index = registers[kind]; index && index->way == CodeIndex::Way::Map) {
      // The register is in memory already, every stored name with its lowest code.
      std::string folded;
      for (const auto& [stored, code] : index->codes) {
        foldStoredName(stored, folded);
        consider(folded, code, [&stored = stored] { return fb::win1252ToUtf8(stored); });
      }
    } else if (index) {
      try {
        auto query = db_.prepare(std::string("select cadastro, ") + index->column + " chave from " +
                                 index->table);
        query->forEachRow([&] {
          const auto code = asInteger(query->column("cadastro"));
          const Value stored = query->column("chave");
          const auto* text = std::get_if<std::string>(&stored);
          if (!code || !text) return;
          // A column of raw bytes holds the code page's: the report takes only UTF-8.
          std::string name = fb::repairedUtf8(*text);
          consider(foldedName(name), *code, [&name] { return name; });
        });
      } catch (const std::exception& e) {
        failed = std::string("sem sugestão: ") + e.what();
      }
    }
    for (const auto& [legacy, miss] : misses_[kind]) {
      Unresolved u{names[kind], legacy, miss.count, failed};
      for (const std::string& form : {foldedName(miss.searched), foldedName(legacy)}) {
        const auto it = hints.find(form);
        if (it == hints.end() || it->second.second == kNone) continue;
        u.hint = "existe como '" + std::string(comparedPart(it->second.first)) + "', cadastro " +
                 std::to_string(it->second.second);
        break;
      }
      all.push_back(std::move(u));
    }
  }
  std::sort(all.begin(), all.end(), [](const Unresolved& a, const Unresolved& b) {
    if (a.count != b.count) return a.count > b.count;
    return std::tie(a.lookup, a.value) < std::tie(b.lookup, b.value);
  });
  return all;
}

std::optional<std::int32_t> Lookups::buscar_cliente(std::string_view name) {
  const std::string value = limpar_texto(name);
  return counted(kCliente, value, find(*cliente_, value));
}

std::optional<std::int32_t> Lookups::buscar_transportadora(std::string_view name) {
  const std::string value = limpar_texto(name);
  return counted(kTransportadora, value, find(*transportadora_, value));
}

std::optional<std::int32_t> Lookups::buscar_fornecedor_nota(std::string_view name) {
  const std::string value = upperAscii(limpar_texto(name));
  auto code = find(*fornecedor_, value);
  if (!code) code = find(*fornecedor_, firstCharacters(value, 12), true);
  return counted(kFornecedor, value, code);
}

std::string Lookups::buscar_grupo(std::string_view description) {
  const std::string value = limpar_texto(description);
  const auto code = counted(kGrupo, value, find(*grupo_, value));
  return code ? std::to_string(*code) : std::string();
}

std::string Lookups::buscar_fornecedor(std::string_view name) {
  const std::string value = limpar_texto(name);
  const auto code = counted(kFornecedor, value, find(*fornecedor_, value));
  return code ? std::to_string(*code) : std::string();
}

std::optional<std::int32_t> Lookups::buscar_classificacao_fiscal(std::string_view description) {
  return counted(kClassificacao, description, find(*classificacao_, description));
}

Lookups::Entradas& Lookups::entradas() {
  if (entradas_) return *entradas_;
  auto loaded = std::make_unique<Entradas>();
  auto query = db_.prepare("select numero, nota, serie from entrada");
  query->forEachRow([&] {
    const auto nota = asInteger(query->column("nota"));
    const auto numero = asInteger(query->column("numero"));
    if (!nota || !numero) return;
    const Entradas::Invoice invoice{*numero, asInteger(query->column("serie"))};
    auto [it, inserted] = loaded->byNota.try_emplace(*nota, invoice);
    if (!inserted && invoice.numero < it->second.numero) it->second = invoice;
  });
  entradas_ = std::move(loaded);
  return *entradas_;
}

std::optional<std::int32_t> Lookups::buscar_numero_entrada(std::string_view nota) {
  return counted(kEntrada, nota, numeroEntrada(nota));
}

std::optional<std::int32_t> Lookups::numeroEntrada(std::string_view nota) {
  if (const auto value = fb::plainInteger(nota)) {
    Entradas& e = entradas();
    const auto it = e.byNota.find(*value);
    if (it == e.byNota.end()) return std::nullopt;
    return it->second.numero;
  }
  // Any other text reads one way where an index on NOTA is searched and another where the rows
  // are scanned: the database at hand answers, once per text.
  Entradas& e = entradas();
  const std::string value(nota);
  if (const auto it = e.asked.find(value); it != e.asked.end()) return it->second;
  if (!e.query)
    e.query =
        db_.prepare("select first 1 numero from entrada where nota = " + literalParameter("valor"));
  e.query->bind("valor", value);
  e.query->open();
  const auto numero = asInteger(e.query->column("numero"));
  e.asked.emplace(value, numero);
  return numero;
}

std::optional<std::int32_t> Lookups::buscar_serie_entrada(std::int32_t nota) {
  Entradas& e = entradas();
  const auto it = e.byNota.find(nota);
  if (it == e.byNota.end()) return std::nullopt;
  return it->second.serie.value_or(0);
}

}  // namespace exporta
