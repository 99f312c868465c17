#pragma once

#include <QPointer>
#include <functional>

#include "export/run/ui.h"
#include "ubarra_progresso.h"

// One run's handle on its progress window. It does not own the window: a run that ends by an
// error drops the handle and the window stays on screen, saying where the run stopped, until
// the window has shown the error (JanelaUi::fecharJanelaDeixada).
class ProgressoJanela : public exporta::ProgressView {
 public:
  explicit ProgressoJanela(Tfrmbarra_progresso* janela) : janela_(janela) {}

  void step(int position, std::string_view message) override;
  void finish() override;

  Tfrmbarra_progresso* janela() const { return janela_; }

 private:
  QPointer<Tfrmbarra_progresso> janela_;
};

// What an export run sees of the window: the progress window and the warning box.
class JanelaUi : public exporta::Ui {
 public:
  // antesDoProgresso runs when a run opens its progress window, after the run loaded its file:
  // the window shows the new grid from then on.
  explicit JanelaUi(std::function<void()> antesDoProgresso = {});

  std::unique_ptr<exporta::ProgressView> beginProgress(std::string_view message,
                                                       int maximum) override;
  void warning(std::string_view message) override;

  // Closes the progress window a failed run left on screen, if any.
  void fecharJanelaDeixada();

 private:
  std::function<void()> antesDoProgresso_;
  QPointer<Tfrmbarra_progresso> ultima_;
};
