// exporta-sample-data: writes the thirteen legacy tables of a made-up hardware shop.
#include <charconv>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "export/run/run_report.h"
#include "tools/generator/sample_data.h"

namespace {

constexpr const char* kUsage =
    "Uso: exporta-sample-data --out PASTA [--rows N] [--seed S] [--odd-codes] [--faults]\n"
    "  --rows N     tamanho dos cadastros e documentos (padrão 200; itens ~3N)\n"
    "  --seed S     semente; a mesma semente gera os mesmos arquivos (padrão 1)\n"
    "  --odd-codes  produtos com código de ICMS inesperado (a janela mostra um aviso por produto)\n"
    "  --faults     uma linha por arquivo de documento que interrompe a exportação com erro\n"
    "  --help       mostra esta ajuda e sai\n"
    "  --version    mostra a versão e sai\n";

// Returns the exit code, so a failed check can leave main with one return usage(...). Wrong
// arguments end in 2 and a failed write in 1; --help prints the same text to standard output and
// ends in 0.
int usage(const std::string& message) {
  if (!message.empty()) std::cerr << message << "\n";
  std::cerr << kUsage;
  return 2;
}

// Takes the text whole or not at all: "12x" stops before the end, "" has no digits, and a number
// too large for T reports an error. A leading blank or plus sign is refused too.
template <class T>
bool parseNumber(std::string_view text, T& value) {
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

}  // namespace

int main(int argc, char** argv) {
  exporta::tools::SampleDataOptions options;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Moves i on to the value, so the loop does not read it again as an option; after the last
    // argument it gives nullptr.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--out") {
      const char* v = value();
      if (!v) return usage("falta o valor de --out");
      out = v;
    } else if (arg == "--rows") {
      const char* v = value();
      if (!v || !parseNumber(std::string_view(v), options.rows) || options.rows < 0 ||
          options.rows > exporta::tools::kMaxSampleRows) {
        return usage("--rows deve ser um número de 0 a " +
                     std::to_string(exporta::tools::kMaxSampleRows));
      }
    } else if (arg == "--seed") {
      const char* v = value();
      if (!v || !parseNumber(std::string_view(v), options.seed)) {
        return usage("--seed deve ser um número inteiro sem sinal");
      }
    } else if (arg == "--odd-codes") {
      options.oddIcmsCodes = true;
    } else if (arg == "--faults") {
      options.faults = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--version") {
      std::cout << "exporta-sample-data " << exporta::programVersion() << "\n";
      return 0;
    } else {
      return usage("opção desconhecida: " + std::string(arg));
    }
  }
  // Checked after the loop, so --help and --version work without --out. An empty value counts as
  // none given.
  if (out.empty()) return usage("falta --out");

  try {
    // An output folder that already exists is accepted; one that cannot be made throws and ends in
    // exit code 1.
    std::filesystem::create_directories(out);
    exporta::tools::writeSampleData(out, options);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
