// The target database on a Firebird server (host/port:path): the connection at window
// creation, "Conectar" and an export through it, and the server's refusals in the plain box.
// The server is the tests' own (tests/support/private_server.h), started for this program.

#include <signal.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "Unit1.h"
#include "apoio.h"
#include "platform/signals/stop_signals.h"
#include "tests/support/private_server.h"
#include "tests/support/test_database.h"
#include "tools/dbf/dbf_writer.h"
#include "tools/generator/sample_data.h"
#include "ubarra_progresso.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Through the window's own connection: how it reached the database.
std::string protocolo(exporta::TargetDatabase& db) {
  return exporta::testing::rows(db,
                                "select MON$REMOTE_PROTOCOL from MON$ATTACHMENTS "
                                "where MON$ATTACHMENT_ID = CURRENT_CONNECTION")[0][0];
}

}  // namespace

class ServidorTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<exporta::testing::PrivateServer> servidor;
  std::unique_ptr<exporta::testing::TestDatabase> base;
  QTemporaryDir pasta;
  std::unique_ptr<TForm1> form;
  QLineEdit* caminho = nullptr;
  QPushButton* conectar = nullptr;

  void abrir(const std::string& caminhoInicial) {
    form = std::make_unique<TForm1>(exporta::RegionalSettings::brazilian(), caminhoInicial);
    form->setExcelFolder(pasta.path().toStdString());
    form->setReportFolder(pasta.filePath(QStringLiteral("relatorios")).toStdString());
    caminho = form->findChild<QLineEdit*>(QStringLiteral("edtdiretorio_base_nova"));
    conectar = form->findChild<QPushButton*>(QStringLiteral("btnconectar_base_nova"));
    QVERIFY(caminho && conectar);
  }

  std::string semBanco() const {
    return pasta.filePath(QStringLiteral("nao_existe.fdb")).toStdString();
  }

 private slots:
  void initTestCase() {
    QVERIFY(pasta.isValid());
    try {
      servidor = std::make_unique<exporta::testing::PrivateServer>();
    } catch (const std::exception& e) {
      QFAIL(e.what());  // no server is a failure, never a skip
    }
    servidor->exportCredentials();
    base = std::make_unique<exporta::testing::TestDatabase>(servidor->prefix());
    exporta::tools::DbfWriter grupos({{"DESCRICAO", 'C', 30, 0}});
    for (const char* d : {"FERRAGENS", "", "TINTAS"}) grupos.addRecord({d});
    grupos.save(pasta.filePath(QStringLiteral("GRUPO.DBF")).toStdString());
  }
  void init() { base->execute("delete from GRUPO"); }
  void cleanup() {
    form.reset();
    Tfrmbarra_progresso::destruir_todas();
    servidor->exportCredentials();
  }
  void cleanupTestCase() {
    base.reset();
    servidor.reset();
  }

  void conectaAoCriarAJanela() {
    apoio::Interceptador caixas;
    abrir(base->path());
    QVERIFY(form->database().isConnected());
    QVERIFY(form->database().inTransaction());
    QVERIFY(caixas.caixas.empty());
    QCOMPARE(protocolo(form->database()), std::string("TCPv4"));
  }

  void conectarEExportarPeloServidor() {
    abrir(semBanco());
    caminho->setText(q(base->path()));
    {
      apoio::Interceptador caixas;
      conectar->click();
      QCOMPARE(caixas.caixas.size(), size_t(1));
      QCOMPARE(caixas.caixas[0].texto, QStringLiteral("Banco de Dados Conectado..."));
    }
    QCOMPARE(conectar->text(), QStringLiteral("Conectado"));
    QVERIFY(form->database().isConnected());
    QCOMPARE(protocolo(form->database()), std::string("TCPv4"));

    apoio::Interceptador caixas;
    form->findChild<QPushButton*>(QStringLiteral("btnexportar_grupo"))->click();
    QVERIFY(caixas.caixas.empty());
    const auto linhas =
        exporta::testing::rows(base->path(), "select CADASTRO, DESCRICAO from GRUPO order by 1");
    QCOMPARE(linhas, (exporta::testing::Rows{{"1", "FERRAGENS"}, {"3", "TINTAS"}}));
  }

  // A server path without a port of its own goes to the port box's port.
  void portaDaCaixaLevaAoServidor() {
    abrir(semBanco());
    const std::string arquivo = base->path().substr(base->path().find(':') + 1);
    caminho->setText(q("localhost:" + arquivo));
    form->findChild<QLineEdit*>(QStringLiteral("edtporta_base_nova"))
        ->setText(QString::number(servidor->port()));
    apoio::Interceptador caixas;
    conectar->click();
    QCOMPARE(caixas.caixas.size(), size_t(1));
    QCOMPARE(caixas.caixas[0].texto, QStringLiteral("Banco de Dados Conectado..."));
    QCOMPARE(form->database().databaseName(),
             "localhost/" + std::to_string(servidor->port()) + ":" + arquivo);
    QCOMPARE(protocolo(form->database()), std::string("TCPv4"));
  }

  void recusaDoServidor_data() {
    QTest::addColumn<bool>("senhaErrada");
    QTest::addColumn<QString>("trecho");  // of the server's own text
    QTest::addColumn<QString>("linha");   // what it means, after it
    QTest::newRow("wrong password")
        << true << QStringLiteral("Your user name and password are not defined")
        << QStringLiteral("O servidor recusou o usuário e a senha: defina ISC_USER");
    QTest::newRow("no such database on the server")
        << false << QStringLiteral("nao_existe.fdb")
        << QStringLiteral(
               "O arquivo da base não foi encontrado ou não pôde ser aberto: confira "
               "o caminho como o servidor o vê");
  }

  void recusaDoServidor() {
    QFETCH(bool, senhaErrada);
    QFETCH(QString, trecho);
    QFETCH(QString, linha);
    const std::string errada = exporta::testing::randomPassword();
    if (senhaErrada) qputenv("ISC_PASSWORD", QByteArray::fromStdString(errada));
    abrir(semBanco());
    caminho->setText(q(senhaErrada ? base->path() : servidor->prefix() + ":" + semBanco()));

    apoio::Interceptador caixas;
    conectar->click();
    QCOMPARE(caixas.caixas.size(), size_t(1));
    const QString texto = caixas.caixas[0].texto;
    QVERIFY2(texto.contains(trecho), qPrintable(texto));
    QVERIFY2(texto.contains(QStringLiteral(".\n") + linha), qPrintable(texto));
    QVERIFY(texto.indexOf(trecho) < texto.indexOf(linha));
    QCOMPARE(caixas.caixas[0].icone, QMessageBox::NoIcon);
    QVERIFY(!texto.contains(q(errada)));
    QVERIFY(!texto.contains(q(servidor->password())));
    QVERIFY(!form->database().isConnected());
    QCOMPARE(conectar->text(), QStringLiteral("Conectar"));
    const std::string escrito = servidor->textWritten();
    QVERIFY(escrito.find(errada) == std::string::npos);
    QVERIFY(escrito.find(servidor->password()) == std::string::npos);
  }

  // The server stops answering in the middle of an export: a stop still ends the window's run,
  // in seconds, as a stop, and the rows the server committed stay.
  void umaParadaTerminaAEsperaPorUmServidorParado() {
    using Relogio = std::chrono::steady_clock;
    QTemporaryDir loja;  // clients enough that the run is under way once its first rows are seen
    exporta::tools::writeSampleData(loja.path().toStdString(), 20000, 3);
    base->execute("delete from CLIENTE");
    abrir(base->path());
    form->setExcelFolder(loja.path().toStdString());
    const auto clientes = [this] {
      return std::stoi(exporta::testing::rows(base->path(), "select count(*) from CLIENTE")[0][0]);
    };

    std::atomic<bool> parado{false}, terminado{false};
    Relogio::time_point pedido{};
    std::thread parar([&] {
      const auto prazo = Relogio::now() + std::chrono::seconds(120);
      while (clientes() == 0 && Relogio::now() < prazo)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (Relogio::now() < prazo) parado = kill(servidor->pid(), SIGSTOP) == 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the run now waits on it
      pedido = Relogio::now();
      exporta::requestStop();
      // The server goes on in any case, so that a run still waiting ends and fails the test.
      while (!terminado && Relogio::now() < pedido + std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      kill(servidor->pid(), SIGCONT);
    });
    apoio::Interceptador caixas;
    form->findChild<QPushButton*>(QStringLiteral("btnexportar_cliente"))->click();
    const auto terminou = Relogio::now();
    terminado = true;
    parar.join();
    exporta::clearStopRequest();

    QVERIFY2(parado, "no row written in time, or the server did not stop");
    const double segundos = std::chrono::duration<double>(terminou - pedido).count();
    QVERIFY2(segundos < 10, qPrintable(QStringLiteral("ended %1 s after the stop").arg(segundos)));
    for (const apoio::Caixa& caixa : caixas.caixas)  // a stop, not a failure
      QVERIFY2(caixa.icone != QMessageBox::Critical, qPrintable(caixa.texto));
    QVERIFY(clientes() > 0);
    // The button's last result counts what the server holds once it goes on; both figures when
    // the commit under way got no answer, which the server may have finished.
    const QString dica =
        form->findChild<QPushButton*>(QStringLiteral("btnexportar_cliente"))->toolTip();
    const QRegularExpressionMatch lida =
        QRegularExpression(
            QStringLiteral("Interrompido: (\\d+)(?: ou (\\d+))? linhas gravadas de cliente"))
            .match(dica);
    QVERIFY2(lida.hasMatch(), qPrintable(dica));
    const int guardadas = clientes();
    QVERIFY2(guardadas == lida.captured(1).toInt() ||
                 (lida.hasCaptured(2) && guardadas == lida.captured(2).toInt()),
             qPrintable(lida.captured(0) + QStringLiteral(" / %1 na base").arg(guardadas)));
  }
};

QTEST_MAIN(ServidorTest)
#include "servidor_test.moc"
