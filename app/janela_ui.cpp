/*
 * Shows a run's progress in a window and its warnings in a box. beginProgress opens the window and
 * hands the run a handle that moves the bar. The handle and JanelaUi both watch the window through
 * QPointers, which turn null once it is deleted.
 */
#include "janela_ui.h"

#include <QCoreApplication>
#include <QThread>

#include "uglobal.h"

namespace {

QString texto(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

void ProgressoJanela::step(int position, std::string_view message) {
  if (!janela_) return;  // closed by the system meanwhile
  janela_->ggbarra->setProgress(position);
  janela_->lbtexto->setText(texto(message));
  janela_->repaint();
  // Pending events may delete the window here, so janela_ is not used again below.
  QCoreApplication::processEvents();
  QThread::msleep(10);
}

void ProgressoJanela::finish() {
  if (!janela_) return;
  janela_->hide();
  // This also nulls ultima_ when it watches the same window, leaving fecharJanelaDeixada nothing
  // to delete twice.
  delete janela_.data();
}

JanelaUi::JanelaUi(std::function<void()> antesDoProgresso)
    : antesDoProgresso_(std::move(antesDoProgresso)) {}

std::unique_ptr<exporta::ProgressView> JanelaUi::beginProgress(std::string_view message,
                                                               int maximum) {
  if (antesDoProgresso_) antesDoProgresso_();
  auto* janela = new Tfrmbarra_progresso();
  frmbarra_progresso = janela;
  ultima_ = janela;
  janela->lbtexto->setText(texto(message));
  janela->show();
  janela->repaint();
  janela->ggbarra->show();
  janela->ggbarra->setMinValue(0);
  janela->ggbarra->setMaxValue(maximum);
  janela->ggbarra->setProgress(0);
  janela->repaint();
  return std::make_unique<ProgressoJanela>(janela);
}

void JanelaUi::warning(std::string_view message) { mensagem_atencao(texto(message)); }

void JanelaUi::fecharJanelaDeixada() {
  if (!ultima_) return;
  ultima_->hide();
  delete ultima_.data();
}
