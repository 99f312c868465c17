// The window and the signals that ask the program to stop (SIGINT, SIGTERM), sent to this
// process and taken as the program takes them, and the close sequence on a connection that is
// already gone.

#include <signal.h>
#include <unistd.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <iostream>
#include <sstream>

#include "Unit1.h"
#include "apoio.h"
#include "platform/signals/stop_signals.h"
#include "sinais.h"
#include "tests/support/test_database.h"
#include "tools/dbf/dbf_writer.h"
#include "ubarra_progresso.h"

class SinaisTest : public QObject {
  Q_OBJECT

 private:
  static constexpr int kGrupos = 20000;

  std::unique_ptr<exporta::testing::TestDatabase> base;
  QTemporaryDir excel;
  std::unique_ptr<SinaisDeParada> sinais;
  std::unique_ptr<TForm1> form;

  QPushButton* botao(const char* nome) {
    return form->findChild<QPushButton*>(QString::fromLatin1(nome));
  }

  exporta::testing::Rows consultar(const std::string& sql) {
    return exporta::testing::rows(*base, sql);
  }

 private slots:
  void initTestCase() {
    // As a program started from a terminal has them, whatever the test runner left.
    for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
    QVERIFY(excel.isValid());
    base = std::make_unique<exporta::testing::TestDatabase>();
    exporta::tools::DbfWriter grupos({{"DESCRICAO", 'C', 30, 0}});
    for (int i = 1; i <= kGrupos; ++i) grupos.addRecord({"Grupo " + std::to_string(i)});
    grupos.save(excel.filePath(QStringLiteral("GRUPO.DBF")).toStdString());
  }
  void init() {
    base->execute("delete from SUBGRUPO");
    base->execute("delete from GRUPO");
    // As main() does: the handlers before the window connects.
    sinais = std::make_unique<SinaisDeParada>();
    form = std::make_unique<TForm1>(exporta::RegionalSettings::brazilian(), base->path());
    QObject::connect(sinais.get(), &SinaisDeParada::parar, form.get(), &TForm1::pararPorSinal);
    form->setExcelFolder(excel.path().toStdString());
    form->setReportFolder(excel.filePath(QStringLiteral("relatorios")).toStdString());
    form->show();
    QVERIFY(form->database().isConnected());
  }
  void cleanup() {
    form.reset();
    sinais.reset();
    exporta::clearStopRequest();
    Tfrmbarra_progresso::destruir_todas();
  }
  void cleanupTestCase() { base.reset(); }

  // Nothing runs: the close sequence as "Sair" gives it, and what was not committed is gone.
  void sinalSemExportacaoFechaAJanela() {
    form->database().execute("insert into GRUPO (CADASTRO, DESCRICAO) values (1, 'PENDENTE')");
    apoio::Interceptador caixas;
    kill(getpid(), SIGTERM);
    QTRY_VERIFY(!form->isVisible());
    QVERIFY(caixas.caixas.empty());
    QVERIFY(!form->database().isConnected());
    QCOMPARE(consultar("select count(*) from GRUPO"), (exporta::testing::Rows{{"0"}}));
  }

  // During a run: it stops between two rows, without a box, and the window closes after it.
  void sinalDuranteExportacaoParaEntreLinhasEFecha() {
    apoio::Interceptador caixas;
    bool durante = false;
    QTimer::singleShot(0, [&] {  // at the run's first progress step
      durante = form->ocupado();
      kill(getpid(), SIGINT);
    });
    botao("btnexportar_grupo")->click();
    QVERIFY(durante);
    QTRY_VERIFY(!form->isVisible());
    QVERIFY(caixas.caixas.empty());
    QVERIFY(frmbarra_progresso.isNull());  // a stop is no error: its window went
    QVERIFY(!form->database().isConnected());
    const auto linhas = consultar(
        "select (select count(*) from GRUPO), (select count(*) from SUBGRUPO) from rdb$database");
    QCOMPARE(linhas[0][0], linhas[0][1]);  // each row whole
    const int gravadas = std::stoi(linhas[0][0]);
    QVERIFY2(gravadas > 0 && gravadas < kGrupos, linhas[0][0].c_str());
  }

  // A box waiting for OK would keep the window open: the signal closes it.
  void sinalComUmaCaixaAbertaFechaACaixaEAJanela() {
    bool caixaAberta = false;
    QTimer::singleShot(0, [&] {
      caixaAberta = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
      kill(getpid(), SIGTERM);
    });
    // Should the box stay, answer it late so that the test ends, and fails.
    bool respondidaTarde = false;
    QTimer tarde;
    QObject::connect(&tarde, &QTimer::timeout, [&] {
      if (auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        respondidaTarde = true;
        caixa->accept();
      }
    });
    tarde.start(5000);
    botao("btnconectar_base_nova")->click();  // "Banco de Dados Conectado..."
    QVERIFY(caixaAberta);
    QVERIFY(!respondidaTarde);
    QTRY_VERIFY(!form->isVisible());
  }

  // The same close sequence that fails, now asked for by a signal: nobody may be there to answer
  // a box, so the error goes to stderr and the window closes without one.
  void sinalComAConexaoPerdidaFechaSemCaixa() {
    exporta::TargetDatabase& db = form->database();
    const std::string id =
        exporta::testing::rows(db, "select current_connection from rdb$database")[0][0];
    base->execute("delete from mon$attachments where mon$attachment_id = " + id);

    apoio::Interceptador caixas;
    std::ostringstream erros;
    std::streambuf* antes = std::cerr.rdbuf(erros.rdbuf());
    kill(getpid(), SIGTERM);
    const bool fechou = QTest::qWaitFor([&] { return !form->isVisible(); }, 30000);
    std::cerr.rdbuf(antes);
    QVERIFY(fechou);
    QVERIFY(caixas.caixas.empty());
    QVERIFY2(erros.str().find("shutdown") != std::string::npos, erros.str().c_str());
    QVERIFY(!db.isConnected());
  }

  // The connection was ended from outside (a server shut down, an administrator): the rollback
  // of the close sequence fails. The error is shown once and the window closes all the same.
  void conexaoPerdidaAindaFechaAJanela() {
    exporta::TargetDatabase& db = form->database();
    db.execute("insert into GRUPO (CADASTRO, DESCRICAO) values (1, 'PENDENTE')");
    const std::string id =
        exporta::testing::rows(db, "select current_connection from rdb$database")[0][0];
    base->execute("delete from mon$attachments where mon$attachment_id = " + id);

    apoio::Interceptador caixas;
    botao("btnsair")->click();
    QCOMPARE(caixas.caixas.size(), size_t(1));
    QCOMPARE(caixas.caixas[0].icone, QMessageBox::Critical);
    QVERIFY2(caixas.caixas[0].texto.contains(QStringLiteral("shutdown")),
             qPrintable(caixas.caixas[0].texto));
    QVERIFY(!form->isVisible());
    QVERIFY(!db.isConnected());
    QCOMPARE(consultar("select count(*) from GRUPO"), (exporta::testing::Rows{{"0"}}));
  }
};

// As the program's main: the signals held before Qt starts a thread.
int main(int argc, char** argv) {
  exporta::catchStopSignals();
  QApplication aplicacao(argc, argv);
  aplicacao.setAttribute(Qt::AA_Use96Dpi, true);
  SinaisTest teste;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&teste, argc, argv);
}
#include "sinais_test.moc"
