#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "export/documents/document_rules.h"
#include "export/documents/documents.h"
#include "export/mapping/text_helpers.h"

namespace exporta::documents {

namespace {

// The document cell, taken unchanged: seven characters are the invoice number and the
// installment letter; any other length has one character before them.
struct Documento {
  Text numero;
  Text parcela;
};

Documento documento(const Text& cell) {
  if (characterCount(cell) == 7) return {cell.first(6), cell.chars(7, 7)};
  return {cell.chars(2, 7), cell.chars(8, 8)};
}

// Installments A to E are 1 to 5 (upper case only); anything else must be a number itself.
Whole parcela(const Text& letter) {
  static constexpr std::string_view kLetters[] = {"A", "B", "C", "D", "E"};
  for (std::int32_t i = 0; i < 5; ++i)
    if (letter == kLetters[i]) return {i + 1, letter.column()};
  return letter.toInt();
}

// The payables this run wrote, by their key. The run emptied PAGAR first, so these are what
// the table holds. A key with an empty column cannot be asked about: the row fails there, on
// the required column, before its dates and amounts are read.
class PayablesWritten {
 public:
  bool existe_pagar(Dataset& pagar) {
    if (!readKey(pagar)) {
      pagar.post();  // every key column is required: refused there, nothing is sent
      return false;
    }
    return keys_.count(asked_) > 0;
  }
  // The key existe_pagar was last asked about is now stored.
  void written() { keys_.insert(asked_); }

 private:
  // The document kind's text and the four whole numbers: equal exactly when the texts the
  // record reads back are.
  struct Key {
    std::string documento;
    std::array<std::int32_t, 4> numbers{};
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      std::size_t h = std::hash<std::string>{}(k.documento);
      for (const std::int32_t n : k.numbers) h = h * 1000003u ^ std::hash<std::int32_t>{}(n);
      return h;
    }
  };

  bool readKey(Dataset& pagar) {
    const Field& documento = pagar.field("DOCUMENTO");
    if (documento.isNull()) return false;
    asked_.documento = documento.readText();
    std::size_t i = 0;
    for (const char* column : {"NUMERO", "FORNECEDOR", "SERIE", "SEQ"}) {
      const Field& field = pagar.field(column);
      if (field.isNull()) return false;
      asked_.numbers[i++] = field.readInteger();
    }
    return true;
  }

  Key asked_;
  std::unordered_set<Key, KeyHash> keys_;
};

}  // namespace

const Exporter& pagar() {
  static const Exporter exporter{
      .name = "pagar",
      .legacyFile = "pagar.DBF",
      .columnsRead = 9,
      .datasets = {"qrpagar"},
      .progressMessage = "Exportando Contas a Pagar. Aguarde...",
      .progressStepMessage = {},
      .tablesEmptied = {"pagar", "it_pagar"},
      .progressFactor = 0.01,
      .keyTest =
          [](const RowContext& r) { return !r.col(2).trim().empty() && !r.col(3).trim().empty(); },
      .skippedRowsCounted = false,
      .beginRun = [](RowContext& run) -> RowBody {
        Dataset& pagar = run.dataset("qrpagar");
        return [&pagar, payables = PayablesWritten()](RowContext& r) mutable {
          auto f = [&pagar](const char* name) -> Field& { return pagar.field(name); };
          Lookups& busca = r.lookups();
          const Documento doc = documento(r.col(2));

          pagar.append();
          f("DOCUMENTO").asText("NF");
          f("FORNECEDOR").asVariant(busca.buscar_fornecedor_nota(r.col(3).first(80).clean()));
          f("NUMERO").asText(doc.numero);
          f("SERIE").asVariant(busca.buscar_serie_entrada(f("NUMERO").readInteger()));
          f("SEQ").asInteger(parcela(doc.parcela));
          if (payables.existe_pagar(pagar)) {
            r.dropAsDuplicate();
            return;
          }

          f("EMISSAO").asText(r.col(4).upper().first(10));
          f("VENCIMENTO").asText(r.col(5).upper().first(10));
          f("DATA_PAGAMENTO").asText(r.col(7).upper().first(10));
          twoDp(f("VALOR"), r.col(6));
          twoDp(f("VALOR_PAGO"), r.col(8));
          f("SALDO").asText(rounded(r, stored(f("VALOR")) - stored(f("VALOR_PAGO"))));
          f("REFERENCIA").asText(r.col(0).upper().first(50));
          f("SELECIONA_REGISTRO").asText("1");
          pagar.post();
          payables.written();
        };
      },
      .moneyColumns = {{"PAGAR", {"VALOR", "VALOR_PAGO", "SALDO"}}},
  };
  return exporter;
}

}  // namespace exporta::documents
