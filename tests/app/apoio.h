#pragma once

// Helpers of the window tests: answering the program's modal boxes and file dialogs the way a
// user would, and recording what they showed.

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <vector>

namespace apoio {

struct Caixa {
  QString titulo;
  QString texto;
  QMessageBox::Icon icone = QMessageBox::NoIcon;
  QStringList botoes;
  Qt::WindowModality modalidade = Qt::NonModal;
  QString detalhes;
};

// While alive, answers every modal message box with its OK button and every file dialog with
// `arquivo` (cancelled when it is not set), recording each. It acts from the modal loop of the
// box itself, so it sees exactly what the user would see.
class Interceptador {
 public:
  Interceptador() {
    relogio_.setInterval(0);
    QObject::connect(&relogio_, &QTimer::timeout, [this] { atender(); });
    relogio_.start();
  }

  std::vector<Caixa> caixas;
  int dialogosAbertos = 0;
  // Called with the open file dialog; it accepts or rejects it.
  std::function<void(QFileDialog&)> arquivo;
  // Called with each box while it is on screen, before it is answered.
  std::function<void(QMessageBox&)> antesDeResponder;
  // The button pressed in a box without OK (a question): the one with this text.
  QString resposta;

  // Choose this file in the next file dialogs (empty: cancel).
  void escolher(const QString& caminho) {
    arquivo = [caminho](QFileDialog& dialogo) {
      if (caminho.isEmpty()) {
        dialogo.reject();
        return;
      }
      // Typed into the name box, as a user would; selectFile alone is ignored while the box
      // has the focus.
      if (auto* nome = dialogo.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        nome->setText(caminho);
      else
        dialogo.selectFile(caminho);
      static_cast<QDialog&>(dialogo).accept();  // as the Open button does
    };
  }

 private:
  void atender() {
    // A box held open by antesDeResponder lets the timer through again: it is answered once.
    if (atendendo_) return;
    struct Atendendo {
      bool& flag;
      explicit Atendendo(bool& f) : flag(f) { flag = true; }
      ~Atendendo() { flag = false; }
    } atendendo(atendendo_);
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* caixa = qobject_cast<QMessageBox*>(modal)) {
      Caixa vista{caixa->windowTitle(),    caixa->text(),        caixa->icon(), {},
                  caixa->windowModality(), caixa->detailedText()};
      for (QAbstractButton* botao : caixa->buttons()) vista.botoes << botao->text();
      caixas.push_back(vista);
      if (antesDeResponder) antesDeResponder(*caixa);
      for (QAbstractButton* botao : caixa->buttons())
        if (!resposta.isEmpty() && botao->text() == resposta) {
          botao->click();
          return;
        }
      if (QAbstractButton* ok = caixa->button(QMessageBox::Ok))
        ok->click();
      else
        caixa->reject();
    } else if (auto* dialogo = qobject_cast<QFileDialog*>(modal)) {
      ++dialogosAbertos;
      if (arquivo)
        arquivo(*dialogo);
      else
        dialogo->reject();
    }
  }

  QTimer relogio_;
  bool atendendo_ = false;
};

}  // namespace apoio
