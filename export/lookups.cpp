#include "export/lookups.h"

#include <unordered_map>

#include "export/text_helpers.h"

namespace exporta {

namespace {

// The value is cast to a wide text so that a name longer than the column compares (and finds
// nothing) instead of failing as a too-long parameter.
constexpr const char* kCliente =
    "select cadastro from cliente where nome = cast(:VALOR as varchar(8000))";
constexpr const char* kTransportadora =
    "select cadastro from transportadora where nome = cast(:VALOR as varchar(8000))";
constexpr const char* kFornecedor =
    "select cadastro from fornecedor where nome = cast(:VALOR as varchar(8000))";
constexpr const char* kFornecedor12 =
    "select cadastro from fornecedor where substring(nome from 1 for 12) = "
    "cast(:VALOR as varchar(8000))";
constexpr const char* kGrupo =
    "select cadastro from grupo where descricao = cast(:VALOR as varchar(8000))";
constexpr const char* kClassificacao =
    "select cadastro from classificacao_fiscal where descricao = cast(:VALOR as varchar(8000))";

std::optional<std::int32_t> asInteger(const Value& v) {
  if (auto i = std::get_if<std::int32_t>(&v)) return *i;
  if (auto d = std::get_if<double>(&v)) return static_cast<std::int32_t>(*d);
  if (auto s = std::get_if<std::string>(&v)) return tryParseIntegerField(*s);
  return std::nullopt;
}

}  // namespace

struct Lookups::NameQuery {
  explicit NameQuery(const char* sql) : sql(sql) {}
  const char* sql;
  std::unique_ptr<Query> statement;
  std::unordered_map<std::string, std::optional<std::int32_t>> answers;
};

Lookups::Lookups(TargetDatabase& db)
    : db_(db),
      cliente_(std::make_unique<NameQuery>(kCliente)),
      transportadora_(std::make_unique<NameQuery>(kTransportadora)),
      fornecedor_(std::make_unique<NameQuery>(kFornecedor)),
      fornecedor12_(std::make_unique<NameQuery>(kFornecedor12)),
      grupo_(std::make_unique<NameQuery>(kGrupo)),
      classificacao_(std::make_unique<NameQuery>(kClassificacao)) {}

Lookups::~Lookups() = default;

std::optional<std::int32_t> Lookups::ask(NameQuery& query, const std::string& value) {
  if (auto known = query.answers.find(value); known != query.answers.end()) return known->second;
  if (!query.statement) query.statement = db_.prepare(query.sql);
  query.statement->bind("VALOR", Value(value));
  std::optional<std::int32_t> code;
  if (query.statement->open()) code = asInteger(query.statement->column("cadastro"));
  query.answers.emplace(value, code);
  return code;
}

std::optional<std::int32_t> Lookups::buscar_cliente(std::string_view name) {
  return ask(*cliente_, limpar_texto(name));
}

std::optional<std::int32_t> Lookups::buscar_transportadora(std::string_view name) {
  return ask(*transportadora_, limpar_texto(name));
}

std::optional<std::int32_t> Lookups::buscar_fornecedor_nota(std::string_view name) {
  const std::string value = upperAscii(limpar_texto(name));
  if (auto code = ask(*fornecedor_, value)) return code;
  return ask(*fornecedor12_, std::string(firstCharacters(value, 12)));
}

std::string Lookups::buscar_grupo(std::string_view description) {
  const auto code = ask(*grupo_, limpar_texto(description));
  return code ? std::to_string(*code) : std::string();
}

std::string Lookups::buscar_fornecedor(std::string_view name) {
  const auto code = ask(*fornecedor_, limpar_texto(name));
  return code ? std::to_string(*code) : std::string();
}

std::optional<std::int32_t> Lookups::buscar_classificacao_fiscal(std::string_view description) {
  return ask(*classificacao_, std::string(description));
}

}  // namespace exporta
