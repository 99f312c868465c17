// The target database group: "Conectar" with its checks and messages, the connection made at
// window creation, and the close sequence of "Sair" and the close box, on real embedded
// databases.

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>

#include "Unit1.h"
#include "apoio.h"
#include "tests/support/test_database.h"

namespace {

// The messages are compared whole, so any change of wording, spacing or punctuation in the window
// has to be repeated here.
const QString kNaoLocalizada =
    QStringLiteral("O Sistema não Conseguiu Localizar a Base de Dados Nova. Verifique...");
const QString kPortaInvalida =
    QStringLiteral("Porta de Comunicação da Base de Dados Nova Inválida. Verifique...");
// For a port that reads as a number but is not positive, such as 0 or -3050. Text that does not
// read as a number in range gets kPortaInvalida instead.
const QString kPortaNaoInformada =
    QStringLiteral("Porta de Comunicação da Base de Dados Nova não Informada. Verifique...");
const QString kConectado = QStringLiteral("Banco de Dados Conectado...");
const QString kTituloAtencao = QStringLiteral(" A T E N \u00c7 \u00c3 O    ! ! !");

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The database is shared by all the tests and GRUPO is emptied before each; the window is new
// every time. What a test starts from depends on the path given to abrir(): an existing database
// means connected, a missing file means disconnected.
class ConexaoTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<exporta::testing::TestDatabase> base;
  QTemporaryDir pasta;
  std::unique_ptr<TForm1> form;
  QLineEdit* caminho = nullptr;
  QLineEdit* porta = nullptr;
  QPushButton* conectar = nullptr;

  // The window tries to connect inside its constructor, so a test that cares about boxes shown at
  // that point must create its Interceptador before calling this.
  void abrir(const std::string& caminhoInicial) {
    form = std::make_unique<TForm1>(exporta::RegionalSettings::brazilian(), caminhoInicial);
    caminho = form->findChild<QLineEdit*>(QStringLiteral("edtdiretorio_base_nova"));
    porta = form->findChild<QLineEdit*>(QStringLiteral("edtporta_base_nova"));
    conectar = form->findChild<QPushButton*>(QStringLiteral("btnconectar_base_nova"));
    QVERIFY(caminho && porta && conectar);
  }

  QColor corConectar() const { return conectar->palette().color(QPalette::ButtonText); }

  // The file has to exist: a missing one would stop at the kNaoLocalizada check and never reach
  // the client library, whose failure the callers want.
  std::string naoBanco() const {
    const std::string arquivo = pasta.filePath(QStringLiteral("texto.fdb")).toStdString();
    std::ofstream(arquivo) << "isto nao e um banco de dados\n";
    return arquivo;
  }

  // Connects through the button and checks the success box.
  void conectarCom(const std::string& arquivo) {
    caminho->setText(q(arquivo));
    // Local to this helper, so the count of one box below covers this click alone and not boxes
    // seen by the caller.
    apoio::Interceptador caixas;
    conectar->click();
    QCOMPARE(caixas.caixas.size(), size_t(1));
    QCOMPARE(caixas.caixas[0].texto, kConectado);
    QCOMPARE(caixas.caixas[0].titulo, kTituloAtencao);
    QCOMPARE(caixas.caixas[0].icone, QMessageBox::Warning);
  }

  // Reads through the test database's own access rather than the window's, so it counts what was
  // committed and not what is pending in the window. The count comes back as text.
  std::string contar(const char* tabela) {
    return exporta::testing::rows(*base, std::string("select count(*) from ") + tabela)[0][0];
  }

 private slots:
  void initTestCase() {
    QVERIFY(pasta.isValid());
    base = std::make_unique<exporta::testing::TestDatabase>();
  }
  // Runs before every test and every data row, so the inserts of one never change the row counts
  // of another.
  void init() { base->execute("delete from GRUPO"); }
  // The window goes before the next init() touches GRUPO, so none of its transactions is still
  // open on the table.
  void cleanup() { form.reset(); }
  void cleanupTestCase() { base.reset(); }

  void conectaAoCriarAJanela() {
    apoio::Interceptador caixas;
    abrir(base->path());
    QVERIFY(form->database().isConnected());
    QVERIFY(form->database().inTransaction());
    QCOMPARE(caminho->text(), q(base->path()));
    // Connecting at creation does not change the button; just a successful click turns it into
    // "Conectado".
    QCOMPARE(conectar->text(), QStringLiteral("Conectar"));
    QVERIFY(caixas.caixas.empty());
  }

  void semBaseAoCriarAJanelaNadaEDito() {
    apoio::Interceptador caixas;
    abrir(pasta.filePath(QStringLiteral("nao_existe.fdb")).toStdString());
    QVERIFY(!form->database().isConnected());
    // The same missing file that gives a warning on a click is passed over in silence while the
    // window is being created.
    QVERIFY(caixas.caixas.empty());
  }

  void conectarEReconectar() {
    abrir(pasta.filePath(QStringLiteral("nao_existe.fdb")).toStdString());
    QCOMPARE(corConectar(), QColor(0xFF, 0, 0));

    conectarCom(base->path());
    QVERIFY(form->database().isConnected());
    QCOMPARE(q(form->database().databaseName()), q(base->path()));
    // The click leaves no transaction behind; the insert below is what starts one.
    QVERIFY2(!form->database().inTransaction(), "the transaction starts with its first user");
    QCOMPARE(conectar->text(), QStringLiteral("Conectado"));
    QCOMPARE(corConectar(), QColor(0, 0x80, 0));

    // Work committed on the open connection survives the reconnect; "Conectar" commits first.
    form->database().execute("insert into GRUPO (CADASTRO, DESCRICAO) values (1, 'ANTES')");
    // The insert has not been committed by the test. The second click must commit it before
    // closing the connection, so the count is 1; a rollback would give 0.
    conectarCom(base->path());
    QVERIFY(form->database().isConnected());
    QCOMPARE(conectar->text(), QStringLiteral("Conectado"));
    QCOMPARE(contar("GRUPO"), std::string("1"));
  }

  // The file is looked for before the open connection is touched, so a mistyped path costs neither
  // the connection nor its transaction.
  void arquivoInexistenteMantemAConexao() {
    abrir(base->path());
    caminho->setText(pasta.filePath(QStringLiteral("outro.fdb")));
    apoio::Interceptador caixas;
    conectar->click();
    QCOMPARE(caixas.caixas.size(), size_t(1));
    QCOMPARE(caixas.caixas[0].texto, kNaoLocalizada);
    QCOMPARE(caixas.caixas[0].titulo, kTituloAtencao);
    QCOMPARE(form->focusWidget(), caminho);
    QVERIFY(form->database().isConnected());
    QVERIFY(form->database().inTransaction());
    QCOMPARE(q(form->database().databaseName()), q(base->path()));
    QCOMPARE(conectar->text(), QStringLiteral("Conectar"));
  }

  void validacaoDaPorta_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("aviso");  // empty: connects
    QTest::newRow("zero") << "0" << kPortaNaoInformada;
    QTest::newRow("negative") << "-3050" << kPortaNaoInformada;
    QTest::newRow("empty") << "" << kPortaInvalida;
    QTest::newRow("letters") << "ABC" << kPortaInvalida;
    // Blanks are accepted before the number but not after it: "  42" connects and "12 " does not.
    QTest::newRow("trailing blank") << "12 " << kPortaInvalida;
    QTest::newRow("decimal") << "30,5" << kPortaInvalida;
    // This is 2 to the power of 32. Cut to 32 bits it would become 0 and give kPortaNaoInformada,
    // so expecting kPortaInvalida proves that overflow is noticed.
    QTest::newRow("too big") << "4294967296" << kPortaInvalida;
    QTest::newRow("leading blanks") << "  42" << QString();
    QTest::newRow("plus sign") << "+3050" << QString();
    // The dollar sign introduces hexadecimal: BEA is 11*256 + 14*16 + 10 = 3050.
    QTest::newRow("hexadecimal") << "$BEA" << QString();
    QTest::newRow("any positive") << "1" << QString();
  }

  void validacaoDaPorta() {
    QFETCH(QString, texto);
    QFETCH(QString, aviso);
    abrir(pasta.filePath(QStringLiteral("nao_existe.fdb")).toStdString());
    // A local file, for which the port is checked but not used to connect. That is why even port 1
    // succeeds.
    caminho->setText(q(base->path()));
    porta->setText(texto);
    apoio::Interceptador caixas;
    conectar->click();
    QCOMPARE(caixas.caixas.size(), size_t(1));
    if (aviso.isEmpty()) {
      QCOMPARE(caixas.caixas[0].texto, kConectado);
      QVERIFY(form->database().isConnected());
      QCOMPARE(conectar->text(), QStringLiteral("Conectado"));
    } else {
      QCOMPARE(caixas.caixas[0].texto, aviso);
      QCOMPARE(caixas.caixas[0].titulo, kTituloAtencao);
      QCOMPARE(form->focusWidget(), porta);
      // The connection is not touched: neither opened nor renamed.
      QVERIFY(!form->database().isConnected());
      // The path box already holds the good database, yet the connection keeps the name from
      // creation: the port is checked before the new path is taken over.
      QCOMPARE(q(form->database().databaseName()),
               pasta.filePath(QStringLiteral("nao_existe.fdb")));
      QCOMPARE(conectar->text(), QStringLiteral("Conectar"));
    }
  }

  void falhaDepoisDeConectadoMantemOBotao() {
    abrir(pasta.filePath(QStringLiteral("nao_existe.fdb")).toStdString());
    conectarCom(base->path());

    const std::string invalido = naoBanco();
    caminho->setText(q(invalido));
    apoio::Interceptador caixas;
    conectar->click();
    QCOMPARE(caixas.caixas.size(), size_t(1));
    // The client library's own text in a plain box.
    QCOMPARE(caixas.caixas[0].titulo, QStringLiteral("exporta"));
    QCOMPARE(caixas.caixas[0].icone, QMessageBox::NoIcon);
    QVERIFY2(caixas.caixas[0].texto.contains(QStringLiteral("texto.fdb")),
             qPrintable(caixas.caixas[0].texto));
    // The file exists, so the path check passes and the old connection is given up before the new
    // one fails. The name is already that of the bad file.
    QVERIFY(!form->database().isConnected());
    QCOMPARE(q(form->database().databaseName()), q(invalido));
    // The caption and colour record that a click once succeeded, not the present state: they stay
    // after the connection is lost.
    QCOMPARE(conectar->text(), QStringLiteral("Conectado"));
    QCOMPARE(corConectar(), QColor(0, 0x80, 0));
  }

  // The counterpart of the test above: with no earlier success, the same failure leaves the
  // caption and the red colour as they were.
  void primeiraFalhaDeixaConectar() {
    abrir(pasta.filePath(QStringLiteral("nao_existe.fdb")).toStdString());
    caminho->setText(q(naoBanco()));
    apoio::Interceptador caixas;
    conectar->click();
    QCOMPARE(caixas.caixas.size(), size_t(1));
    QCOMPARE(caixas.caixas[0].icone, QMessageBox::NoIcon);
    QCOMPARE(conectar->text(), QStringLiteral("Conectar"));
    QCOMPARE(corConectar(), QColor(0xFF, 0, 0));
  }

  void caminhoEmServidorNaoEProcuradoNoDisco() {
    abrir(pasta.filePath(QStringLiteral("nao_existe.fdb")).toStdString());
    // Nothing listens on port 1: the client library itself reports the failure.
    caminho->setText(QStringLiteral("127.0.0.1/1:/nao/existe.fdb"));
    apoio::Interceptador caixas;
    conectar->click();
    QCOMPARE(caixas.caixas.size(), size_t(1));
    QVERIFY2(caixas.caixas[0].texto.contains(QStringLiteral("127.0.0.1")),
             qPrintable(caixas.caixas[0].texto));
    // An icon of NoIcon tells the client library's failure from the window's own warnings, so the
    // path was not rejected as a missing file.
    QCOMPARE(caixas.caixas[0].icone, QMessageBox::NoIcon);
    QCOMPARE(q(form->database().databaseName()), QStringLiteral("127.0.0.1/1:/nao/existe.fdb"));
  }

  // A server's path without a port of its own goes to the port the box shows; the standard port
  // 3050, a path that names its port and a file path stay as typed.
  void portaDaCaixa_data() {
    QTest::addColumn<QString>("digitado");
    QTest::addColumn<QString>("numero");
    QTest::addColumn<QString>("base");  // the name the connection gets
    // The path names no port and the box shows one other than 3050, so "/1" is inserted after the
    // host.
    QTest::newRow("server path, box port") << "127.0.0.1:/nao/existe.fdb"
                                           << "1"
                                           << "127.0.0.1/1:/nao/existe.fdb";
    QTest::newRow("standard port") << "127.0.0.1:/nao/existe.fdb"
                                   << "3050"
                                   << "127.0.0.1:/nao/existe.fdb";
    // The port in the path wins, so the 7 in the box leaves no trace in the name.
    QTest::newRow("the path's own port") << "127.0.0.1/1:/nao/existe.fdb"
                                         << "7"
                                         << "127.0.0.1/1:/nao/existe.fdb";
  }
  void portaDaCaixa() {
    QFETCH(QString, digitado);
    QFETCH(QString, numero);
    QFETCH(QString, base);
    abrir(pasta.filePath(QStringLiteral("nao_existe.fdb")).toStdString());
    caminho->setText(digitado);
    porta->setText(numero);
    apoio::Interceptador caixas;
    conectar->click();
    QCOMPARE(q(form->database().databaseName()), base);
    QCOMPARE(caixas.caixas.size(), size_t(1));
    QVERIFY(!form->database().isConnected());
    // Port 1 of this machine answers nobody: the engine's text, then what it means.
    if (base.contains(QStringLiteral("/1:"))) {
      // Checked for port 1 alone. On 3050 a Firebird server may well be running on the machine,
      // and its answer would be another text.
      const QString texto = caixas.caixas[0].texto;
      QVERIFY2(texto.startsWith(
                   QStringLiteral("Unable to complete network request to host \"127.0.0.1\".")),
               qPrintable(texto));
      QVERIFY2(texto.contains(QStringLiteral(".\nO servidor Firebird não respondeu: ")),
               qPrintable(texto));
    }
  }

  // A file path ignores the port box.
  void arquivoIgnoraAPorta() {
    abrir(pasta.filePath(QStringLiteral("nao_existe.fdb")).toStdString());
    porta->setText(QStringLiteral("54285"));
    conectarCom(base->path());
    QCOMPARE(form->database().databaseName(), base->path());
    QVERIFY(form->database().isConnected());
  }

  // A database file of another Firebird version: the engine's text, and beside it what it means
  // and what to do.
  void baseDeOutraVersao() {
    const std::string arquivo = pasta.filePath(QStringLiteral("FB5.FDB")).toStdString();
    // Structure 13 is what the embedded engine must refuse, since it reads 12; the file is made
    // for this test, so no second Firebird is needed.
    exporta::testing::makeDatabaseOfOnDiskVersion(arquivo, 13);
    abrir(pasta.filePath(QStringLiteral("nao_existe.fdb")).toStdString());
    caminho->setText(q(arquivo));
    apoio::Interceptador caixas;
    conectar->click();
    QCOMPARE(caixas.caixas.size(), size_t(1));
    const QString texto = caixas.caixas[0].texto;
    // The expected text stops at "12.", leaving the minor version the engine supports open.
    QVERIFY2(texto.startsWith(QStringLiteral("unsupported on-disk structure for file %1; found "
                                             "13.0, support 12.")
                                  .arg(q(arquivo))),
             qPrintable(texto));
    QVERIFY2(texto.contains(QStringLiteral(".\nEste arquivo de base é do Firebird 4 ou 5 "
                                           "(estrutura 13), e o motor embutido deste programa só "
                                           "lê a do Firebird 3 (estrutura 12): conecte pelo "
                                           "servidor Firebird da própria loja")),
             qPrintable(texto));
    QVERIFY(!form->database().isConnected());
    QFile::remove(q(arquivo));
  }

  void fechar_data() {
    QTest::addColumn<bool>("peloBotao");
    QTest::newRow("Sair") << true;
    QTest::newRow("close box") << false;
  }

  void fechar() {
    QFETCH(bool, peloBotao);
    abrir(base->path());
    form->show();
    // The reference stays good after closing, because closing hides the window and cleanup() is
    // what destroys it.
    exporta::TargetDatabase& db = form->database();
    db.execute("insert into GRUPO (CADASTRO, DESCRICAO) values (1, 'GRAVADO')");
    // Makes the first row permanent, so the second insert is the only work pending when the window
    // closes. Closing must roll that back: GRAVADO stays and PENDENTE is gone.
    db.commitRetaining();
    db.execute("insert into GRUPO (CADASTRO, DESCRICAO) values (2, 'PENDENTE')");

    apoio::Interceptador caixas;
    if (peloBotao)
      form->findChild<QPushButton*>(QStringLiteral("btnsair"))->click();
    else
      QVERIFY(form->close());
    QVERIFY(caixas.caixas.empty());
    QVERIFY(!form->isVisible());
    QVERIFY(!db.isConnected());
    QVERIFY(!db.inTransaction());
    const auto linhas = exporta::testing::rows(*base, "select CADASTRO, DESCRICAO from GRUPO");
    QCOMPARE(linhas.size(), size_t(1));
    QCOMPARE(linhas[0][1], std::string("GRAVADO"));
  }

  // Closing must also work with no connection or transaction to end, and without showing a box.
  void fecharSemNuncaConectar() {
    abrir(pasta.filePath(QStringLiteral("nao_existe.fdb")).toStdString());
    form->show();
    apoio::Interceptador caixas;
    QVERIFY(form->close());
    QVERIFY(caixas.caixas.empty());
    QVERIFY(!form->isVisible());
  }
};

// Supplies a main() with a QApplication, which must exist before any window is created.
QTEST_MAIN(ConexaoTest)
#include "conexao_test.moc"
