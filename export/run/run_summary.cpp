#include "export/run/run_summary.h"

#include <string>
#include <utility>

namespace exporta {

namespace {

std::string interruptedText(const RunSummary& s) {
  std::string text =
      "Interrompido: " + std::to_string(s.rowsWritten) + " linhas gravadas de " + s.name;
  if (s.secondPass && s.secondPass->loaded && !s.secondPass->finished) {
    const RunSummary::SecondPass& p = *s.secondPass;
    text += "; a passagem de '" + p.file + "' foi interrompida após " +
            std::to_string(p.recordsSeen) + " de " + std::to_string(p.records) +
            " registros: " + std::to_string(p.completed) + " de " + std::to_string(p.documents) +
            " notas receberam os dados da NF-e";
  }
  return text + "; as anteriores ficam gravadas.";
}

}  // namespace

RunInterrupted::RunInterrupted(RunSummary summary)
    : std::runtime_error(interruptedText(summary)), summary_(std::move(summary)) {}

namespace {
constexpr std::string_view kRunWarningLead = "ATENÇÃO: ";
}

std::string warningText(std::string_view message, std::string_view place) {
  std::string text = std::string(kRunWarningLead) + std::string(message);
  if (!place.empty()) text += " — " + std::string(place);
  return text;
}

std::string warningLine(std::string_view warning) {
  if (warning.substr(0, kRunWarningLead.size()) == kRunWarningLead) return std::string(warning);
  return "Aviso: " + std::string(warning);
}

}  // namespace exporta
