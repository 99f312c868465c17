// "Carregar dados StrinGrid": the file dialog, the grid after a load, cancel and failure, and
// the connection made on the way.

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>

#include "Unit1.h"
#include "apoio.h"
#include "modelo_grid.h"
#include "tests/support/test_database.h"
#include "tools/dbf/dbf_writer.h"

namespace {

using exporta::tools::DbfField;
using exporta::tools::DbfWriter;

// The header row and the body as the view shows them.
QStringList cabecalho(const QAbstractItemModel& m) {
  QStringList out;
  // The columns come from the model's own count, so a column left over from an earlier load would
  // show up as an extra entry and fail the comparison.
  for (int c = 0; c < m.columnCount(); ++c) out << m.headerData(c, Qt::Horizontal).toString();
  return out;
}

QStringList linha(const QAbstractItemModel& m, int r) {
  QStringList out;
  for (int c = 0; c < m.columnCount(); ++c) out << m.data(m.index(r, c)).toString();
  return out;
}

}  // namespace

// One database and one temporary folder serve the whole run, while each test opens its own window.
// The tests click the real button and read the result back through the model, with an
// Interceptador answering whatever modal window appears.
class CarregarTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<exporta::testing::TestDatabase> base;
  QTemporaryDir pasta;
  std::unique_ptr<TForm1> form;
  // Owned by the window, so it is valid just from abrir() until cleanup() destroys the form.
  QPushButton* carregar = nullptr;

  // Builds a path without creating anything, which is why it also serves for names that must not
  // exist.
  QString arquivo(const char* nome) const { return pasta.filePath(QString::fromLatin1(nome)); }

  // Three clients, one of them deleted, with a blank-led name.
  QString clientes() const {
    DbfWriter dbf({{"CODIGO", 'N', 5, 0}, {"NOME", 'C', 20, 0}, {"ATIVO", 'L', 1, 0}});
    dbf.addRecord({"1", " Ana Maria", "T"});
    // The last argument marks the record as deleted: it is in the file but must not reach the
    // grid. Three records therefore give two body rows, and a grid rowCount() of 3 with the
    // header.
    dbf.addRecord({"2", "Apagado", "F"}, true);
    dbf.addRecord({"3", "João", "F"});
    const QString caminho = arquivo("CLIENTES.DBF");
    // The same name is written anew on each call, so the smaller table saved by
    // cancelarRecarregaOArquivoAnterior does not leak into later tests.
    dbf.save(caminho.toStdString());
    return caminho;
  }

  // The widget is looked up by object name, so renaming it in the window breaks the tests here.
  void abrir(const std::string& banco) {
    form = std::make_unique<TForm1>(exporta::RegionalSettings::brazilian(), banco);
    carregar = form->findChild<QPushButton*>(QStringLiteral("btncarregar"));
    QVERIFY(carregar);
  }

  const QAbstractItemModel& modelo() const { return *form->modeloGrid(); }

 private slots:
  void initTestCase() {
    QVERIFY(pasta.isValid());
    // A home of our own, with a desktop folder, so the dialog's first folder is known.
    QVERIFY(QDir(pasta.path()).mkpath(QStringLiteral("casa/Desktop")));
    QVERIFY(QDir(pasta.path()).mkpath(QStringLiteral("sem_desktop")));
    // Qt looks for a configured desktop folder under XDG_CONFIG_HOME first. With it unset and HOME
    // pointing to the temporary home, which has no such configuration, the desktop is plainly
    // HOME/Desktop.
    qunsetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(arquivo("casa")));
    base = std::make_unique<exporta::testing::TestDatabase>();
  }
  // Runs after each test, so no window is left when cleanupTestCase() destroys the database.
  void cleanup() { form.reset(); }
  void cleanupTestCase() { base.reset(); }

  // The dialog opens in the folder of the legacy tables; the database is the one the path box
  // shows, connected to on the way without the "Conectado" box.
  void carregaUmaTabelaEConecta() {
    // A path with no file keeps the window from connecting at creation, so the connection checked
    // at the end can only come from the load.
    abrir(arquivo("nao_existe_ainda.fdb").toStdString());
    QVERIFY(!form->database().isConnected());
    form->setExcelFolder(pasta.path().toStdString());
    form->findChild<QLineEdit*>(QStringLiteral("edtdiretorio_base_nova"))
        ->setText(QString::fromStdString(base->path()));

    apoio::Interceptador interceptador;
    QStringList filtros;
    QString pastaInicial;
    const QString tabela = clientes();
    interceptador.escolher(tabela);
    // The capture copies the chooser stored by escolher() before the assignment replaces it. The
    // new function notes the filters and folder while the dialog is as it opened, then hands over
    // to that copy.
    interceptador.arquivo = [&, escolha = interceptador.arquivo](QFileDialog& dialogo) {
      filtros = dialogo.nameFilters();
      pastaInicial = dialogo.directory().absolutePath();
      escolha(dialogo);
    };
    carregar->click();

    QCOMPARE(interceptador.dialogosAbertos, 1);
    QVERIFY(interceptador.caixas.empty());
    QVERIFY(filtros.constFirst().contains(QStringLiteral("*.xlsx")));
    QVERIFY(filtros.constFirst().contains(QStringLiteral("*.dbf")));
    QVERIFY(filtros.constFirst().contains(QStringLiteral("*.DBF")));
    QCOMPARE(pastaInicial, pasta.path());

    QCOMPARE(form->grid().rowCount(), 3);
    QCOMPARE(cabecalho(modelo()), (QStringList{"CODIGO", "NOME", "ATIVO"}));
    QCOMPARE(modelo().rowCount(), 2);
    // The leading blank of the name must survive, and the logical values T and F arrive as True
    // and False.
    QCOMPARE(linha(modelo(), 0), (QStringList{"1", " Ana Maria", "True"}));
    QCOMPARE(linha(modelo(), 1), (QStringList{"3", QStringLiteral("João"), "False"}));
    auto* view = form->findChild<QTableView*>(QStringLiteral("StringGrid1"));
    QCOMPARE(view->model()->rowCount(), 2);
    QCOMPARE(view->columnWidth(2), 101);

    QVERIFY(form->database().isConnected());
    // Connecting on the way to a load leaves a transaction open, unlike the "Conectar" button,
    // which leaves none until its first use.
    QVERIFY(form->database().inTransaction());
    QCOMPARE(QString::fromStdString(form->database().databaseName()),
             QString::fromStdString(base->path()));
  }

  // Without the legacy folder: the desktop, and without one the home folder.
  void semPastaExcelComecaNoDesktop() {
    abrir(base->path());
    form->setExcelFolder(arquivo("nao_existe").toStdString());
    apoio::Interceptador interceptador;
    QString pastaInicial;
    interceptador.arquivo = [&](QFileDialog& dialogo) {
      pastaInicial = dialogo.directory().absolutePath();
      dialogo.reject();
    };
    // Rejecting with no earlier file also raises the error box, so the interceptor must stay alive
    // until click() returns.
    carregar->click();
    QCOMPARE(pastaInicial, arquivo("casa/Desktop"));
  }

  void semDesktopComecaNaPastaPessoal() {
    abrir(base->path());
    form->setExcelFolder(arquivo("nao_existe").toStdString());
    qputenv("HOME", QFile::encodeName(arquivo("sem_desktop")));
    apoio::Interceptador interceptador;
    QString pastaInicial;
    interceptador.arquivo = [&](QFileDialog& dialogo) {
      pastaInicial = dialogo.directory().absolutePath();
      dialogo.reject();
    };
    carregar->click();
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the later tests with the wrong home.
    qputenv("HOME", QFile::encodeName(arquivo("casa")));
    QCOMPARE(pastaInicial, arquivo("sem_desktop"));
  }

  void cancelarRecarregaOArquivoAnterior() {
    abrir(base->path());
    apoio::Interceptador interceptador;
    const QString tabela = clientes();
    interceptador.escolher(tabela);
    carregar->click();
    QCOMPARE(modelo().rowCount(), 2);

    // The file changes on disk; a cancelled dialog loads it again.
    DbfWriter menor({{"X", 'C', 3, 0}});
    menor.addRecord({"um"});
    menor.save(tabela.toStdString());
    interceptador.escolher({});
    carregar->click();
    QCOMPARE(interceptador.dialogosAbertos, 2);
    QVERIFY(interceptador.caixas.empty());
    QCOMPARE(cabecalho(modelo()), QStringList{"X"});
    QCOMPARE(linha(modelo(), 0), QStringList{"um"});
    // Nothing of the wider, longer load is left.
    QCOMPARE(form->grid().colCount(), 1);
    // Both positions were inside the first load's 3 x 3 cells and are outside the new single
    // column, so they must read as empty, not as old text.
    QCOMPARE(form->grid().cell(1, 1), std::string_view());
    QCOMPARE(form->grid().cell(0, 2), std::string_view());
  }

  // A new window has no earlier file to fall back on, so the cancel that elsewhere reloads ends in
  // an error box here.
  void cancelarSemEscolhaAnteriorFalha() {
    abrir(base->path());
    apoio::Interceptador interceptador;
    interceptador.escolher({});
    carregar->click();
    QCOMPARE(interceptador.caixas.size(), size_t(1));
    QCOMPARE(interceptador.caixas[0].icone, QMessageBox::Critical);
    QCOMPARE(interceptador.caixas[0].titulo, QStringLiteral("exporta"));
    // The grid keeps its 8 x 5 empty cells.
    QCOMPARE(modelo().columnCount(), 8);
    // Five grid rows less the header leave four in the model.
    QCOMPARE(modelo().rowCount(), 4);
    QVERIFY(!form->ocupado());
  }

  void arquivoCorrompidoMantemOGrid() {
    abrir(base->path());
    apoio::Interceptador interceptador;
    interceptador.escolher(clientes());
    carregar->click();
    QCOMPARE(modelo().rowCount(), 2);

    const QString ruim = arquivo("RUIM.DBF");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // button is clicked.
    std::ofstream(ruim.toStdString(), std::ios::binary) << "\x03\x7b\x01\x01 not a table";
    interceptador.escolher(ruim);
    carregar->click();
    QCOMPARE(interceptador.caixas.size(), size_t(1));
    const apoio::Caixa& erro = interceptador.caixas[0];
    QCOMPARE(erro.icone, QMessageBox::Critical);
    QVERIFY2(erro.texto.contains(QStringLiteral("RUIM.DBF")), qPrintable(erro.texto));
    // A failed load must leave the previous header and rows whole, not half replaced.
    QCOMPARE(cabecalho(modelo()), (QStringList{"CODIGO", "NOME", "ATIVO"}));
    QCOMPARE(linha(modelo(), 1), (QStringList{"3", QStringLiteral("João"), "False"}));
  }

  void carregaMesmoSemBanco() {
    // The grid loads first; the failure to connect afterwards is reported.
    abrir(arquivo("nao_existe.fdb").toStdString());
    apoio::Interceptador interceptador;
    interceptador.escolher(clientes());
    carregar->click();
    QCOMPARE(modelo().rowCount(), 2);
    QCOMPARE(interceptador.caixas.size(), size_t(1));
    QCOMPARE(interceptador.caixas[0].icone, QMessageBox::Critical);
    QVERIFY(!form->database().isConnected());
  }
};

// The Q_OBJECT class is defined in this .cpp, so the moc output has to be included after it, or
// its meta-object would be missing at link time.
QTEST_MAIN(CarregarTest)
#include "carregar_test.moc"
