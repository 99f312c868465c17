/*
 * Puts a run's counts into the Portuguese sentences shown to the user, without changing the
 * summary. The figures and the clauses about uncertain or undone rows are built apart, and the
 * text of an interrupted run joins them with the progress of the second pass. The two warning
 * helpers share one prefix, so the second recognises what the first built.
 */
#include "export/run/run_summary.h"

#include <string>
#include <utility>

namespace exporta {

namespace {

std::string interruptedText(const RunSummary& s) {
  std::string text = "Interrompido: " + writtenFigure(s) + " linhas gravadas de " + s.name;
  if (const std::string unconfirmed = unconfirmedText(s); !unconfirmed.empty())
    text += " (" + unconfirmed + ")";
  // A pass that never loaded its file, or saw every record, adds nothing here.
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

// The rows in doubt stand or fall together, so only the two ends are given: 731 written and 3 in
// doubt read "731 ou 734".
std::string writtenFigure(int written, int inDoubt) {
  std::string figure = std::to_string(written);
  if (inDoubt > 0) figure += " ou " + std::to_string(written + inDoubt);
  return figure;
}

std::string writtenFigure(const RunSummary& s) {
  return writtenFigure(s.rowsWritten, s.rowsInDoubt);
}

std::string unconfirmedText(const RunSummary& s) {
  std::string text;
  const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  if (s.rowsInDoubt == 1)
    add("o commit da última linha estava em curso quando a conexão caiu, e a base pode tê-la "
        "gravado");
  else if (s.rowsInDoubt > 1)
    add("o commit das últimas " + std::to_string(s.rowsInDoubt) +
        " linhas estava em curso quando a conexão caiu, e a base pode tê-las gravado");
  if (s.rowsLost == 1)
    add("1 linha escrita depois do último commit foi desfeita");
  else if (s.rowsLost > 1)
    add(std::to_string(s.rowsLost) + " linhas escritas depois do último commit foram desfeitas");
  if (s.emptyingLost) add("as tabelas não chegaram a ser esvaziadas e têm o que tinham");
  return text;
}

// The base class is initialised before summary_, so the text is built while the summary is still
// whole; only then is it moved.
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
  // On a warning shorter than the prefix, substr gives what there is and the comparison just
  // fails.
  if (warning.substr(0, kRunWarningLead.size()) == kRunWarningLead) return std::string(warning);
  return "Aviso: " + std::string(warning);
}

}  // namespace exporta
