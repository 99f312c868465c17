// Qt's own texts in Portuguese whatever LANG says: the program is started here under LANG=C,
// as on a technician's machine without a Brazilian locale.

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <cstdlib>

#include "apoio.h"
#include "uglobal.h"

namespace {

// The text of the error box's details button, read while the box is on screen.
QString botaoDeDetalhes() {
  apoio::Interceptador caixas;
  QString texto;
  caixas.antesDeResponder = [&](QMessageBox& caixa) {
    for (QAbstractButton* b : caixa.buttons())
      if (caixa.buttonRole(b) == QMessageBox::ActionRole) texto = b->text();
  };
  mostrar_erro(QStringLiteral("falhou"), QStringLiteral("Local: arquivo 'GRUPO.DBF'"));
  return texto;
}

}  // namespace

class TraducaoTest : public QObject {
  Q_OBJECT

 private slots:
  void detalhesEDialogosEmPortugues() {
    QCOMPARE(QLocale::system().name(), QStringLiteral("C"));
    // Without the translations Qt speaks English: the check below sees the difference.
    QCOMPARE(botaoDeDetalhes(), QStringLiteral("Show Details..."));

    QCOMPARE(instalar_traducoes(), QString());
    QCOMPARE(botaoDeDetalhes(), QStringLiteral("Mostrar detalhes..."));

    QFileDialog dialogo;
    dialogo.setOption(QFileDialog::DontUseNativeDialog);
    QStringList botoes;
    for (QPushButton* b : dialogo.findChildren<QPushButton*>()) botoes << b->text();
    QVERIFY2(botoes.contains(QStringLiteral("&Abrir")) || botoes.contains(QStringLiteral("Abrir")),
             qPrintable(botoes.join(QLatin1Char('|'))));
    QVERIFY2(
        botoes.contains(QStringLiteral("Cancelar")) || botoes.contains(QStringLiteral("&Cancelar")),
        qPrintable(botoes.join(QLatin1Char('|'))));
    // Loading again changes nothing.
    QCOMPARE(instalar_traducoes(), QString());
  }
};

int main(int argc, char** argv) {
  // Before Qt reads the environment.
  setenv("LANG", "C", 1);
  setenv("LC_ALL", "C", 1);
  unsetenv("LANGUAGE");
  QApplication aplicacao(argc, argv);
  TraducaoTest teste;
  return QTest::qExec(&teste, argc, argv);
}

#include "traducao_test.moc"
