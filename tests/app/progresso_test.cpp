// The progress window: its look, its gauge, and its life along real export runs started from
// the window (one that ends, one that fails, clicks that arrive while a run is under way).

#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <stdexcept>

#include "Unit1.h"
#include "apoio.h"
#include "export/run/run_frame.h"
#include "janela_ui.h"
#include "modelo_grid.h"
#include "tests/support/test_database.h"
#include "tools/dbf/dbf_writer.h"
#include "ubarra_progresso.h"

namespace {

// What a progress window showed at one moment of a run.
struct Momento {
  QPointer<Tfrmbarra_progresso> janela;
  bool visivel = false;
  QString texto;
  int posicao = -1;
  int maximo = -1;
};

Momento fotografar() {
  Momento m;
  m.janela = frmbarra_progresso;
  if (m.janela) {
    m.visivel = m.janela->isVisible();
    m.texto = m.janela->lbtexto->text();
    m.posicao = m.janela->ggbarra->progress();
    m.maximo = m.janela->ggbarra->maxValue();
  }
  return m;
}

const exporta::Exporter& exportacaoQueFalhaNaLinha3() {
  static const exporta::Exporter exportador{
      .name = "falha",
      .legacyFile = "GRUPO.DBF",
      .datasets = {"qrgrupo"},
      .progressMessage = "Exportando Teste. Aguarde...",
      .progressStepMessage = {},
      .tablesEmptied = {},
      .progressFactor = 0.01,
      .keyTest = [](const exporta::RowContext&) { return true; },
      .skippedRowsCounted = false,
      .beginRun = [](exporta::RowContext&) -> exporta::RowBody {
        return [](exporta::RowContext& r) {
          if (r.row() == 3 && !r.col(0).empty())
            throw std::runtime_error("'x' is not a valid integer value");
        };
      },
  };
  return exportador;
}

}  // namespace

class ProgressoTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<exporta::testing::TestDatabase> base;
  QTemporaryDir excel;
  QTemporaryDir relatorios;
  std::unique_ptr<TForm1> form;

  QPushButton* botao(const char* nome) {
    return form->findChild<QPushButton*>(QString::fromLatin1(nome));
  }

  std::string contar(const char* tabela) {
    return exporta::testing::rows(*base, std::string("select count(*) from ") + tabela)[0][0];
  }

 private slots:
  void initTestCase() {
    QVERIFY(excel.isValid());
    base = std::make_unique<exporta::testing::TestDatabase>();
    // 39 groups under the header row.
    exporta::tools::DbfWriter grupos({{"DESCRICAO", 'C', 30, 0}});
    for (int i = 1; i <= 39; ++i) grupos.addRecord({"Grupo " + std::to_string(i)});
    grupos.save(excel.filePath(QStringLiteral("GRUPO.DBF")).toStdString());
  }
  void init() {
    form = std::make_unique<TForm1>(exporta::RegionalSettings::brazilian(), base->path());
    form->setExcelFolder(excel.path().toStdString());
    form->setReportFolder(relatorios.path().toStdString());
    form->show();
  }
  void cleanup() {
    form.reset();
    Tfrmbarra_progresso::destruir_todas();
  }
  void cleanupTestCase() { base.reset(); }

  void janelaDeProgresso() {
    JanelaUi ui;
    auto vista = ui.beginProgress("Exportando Produtos. Aguarde...", 200);
    Tfrmbarra_progresso* janela = frmbarra_progresso;
    QVERIFY(janela);
    QVERIFY(janela->isVisible());
    QCOMPARE(janela->size(), QSize(253, 77));
    QVERIFY(janela->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(janela->windowTitle(), QStringLiteral("Quintara Sistemas..."));
    QCOMPARE(janela->cursor().shape(), Qt::WaitCursor);
    QCOMPARE(janela->palette().color(QPalette::Window), QColor(Qt::red));
    QCOMPARE(janela->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(janela->Shape1->geometry(), QRect(3, 4, 246, 69));
    QCOMPARE(janela->lbaguarde->pos(), QPoint(95, 18));
    QVERIFY(janela->lbaguarde->width() >= 60 && janela->lbaguarde->height() >= 13);
    QVERIFY(janela->lbaguarde->sizeHint().width() <= janela->lbaguarde->width());
    QCOMPARE(janela->lbaguarde->text(), QStringLiteral("Aguarde..."));
    QVERIFY(janela->lbaguarde->font().bold());
    QCOMPARE(janela->lbaguarde->palette().color(QPalette::WindowText), QColor(Qt::white));
    QCOMPARE(janela->lbtexto->geometry(), QRect(3, 46, 240, 13));
    QVERIFY(janela->lbtexto->alignment() & Qt::AlignHCenter);
    QCOMPARE(janela->lbtexto->text(), QStringLiteral("Exportando Produtos. Aguarde..."));
    QCOMPARE(janela->ggbarra->geometry(), QRect(3, 61, 246, 13));
    QVERIFY(janela->ggbarra->isVisible());
    QCOMPARE(janela->ggbarra->minValue(), 0);
    QCOMPARE(janela->ggbarra->maxValue(), 200);
    QCOMPARE(janela->ggbarra->progress(), 0);
    const QRect tela = janela->screen()->availableGeometry();
    QVERIFY((janela->geometry().center() - tela.center()).manhattanLength() <= 2);

    vista->step(50, "Exportando Itens. Aguarde...");
    QCOMPARE(janela->ggbarra->progress(), 50);
    QCOMPARE(janela->ggbarra->percentDone(), 25);
    QCOMPARE(janela->lbtexto->text(), QStringLiteral("Exportando Itens. Aguarde..."));
    vista->step(500, "fim");
    QCOMPARE(janela->ggbarra->progress(), 200);
    QCOMPARE(janela->ggbarra->percentDone(), 100);

    QPointer<Tfrmbarra_progresso> vigia(janela);
    vista->finish();
    QVERIFY(vigia.isNull());
    QVERIFY(frmbarra_progresso.isNull());
    QVERIFY(Tfrmbarra_progresso::abertas().isEmpty());
  }

  void desenhoInicial() {
    // Before a run touches it: the hyphens and a hidden gauge.
    Tfrmbarra_progresso janela;
    QCOMPARE(janela.lbtexto->text(), QString(63, QLatin1Char('-')));
    QVERIFY(!janela.ggbarra->isVisibleTo(&janela));
    QVERIFY(!janela.isVisible());
  }

  void percentagem_data() {
    QTest::addColumn<int>("minimo");
    QTest::addColumn<int>("maximo");
    QTest::addColumn<int>("posicao");
    QTest::addColumn<int>("mostrada");
    QTest::addColumn<int>("percentagem");
    QTest::newRow("empty range") << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("truncated") << 0 << 3 << 2 << 2 << 66;
    QTest::newRow("just short") << 0 << 150 << 149 << 149 << 99;
    QTest::newRow("offset range") << 10 << 20 << 15 << 15 << 50;
    QTest::newRow("below") << 10 << 20 << 3 << 10 << 0;
    QTest::newRow("above") << 0 << 7 << 9 << 7 << 100;
    QTest::newRow("large") << 0 << 2'000'000'000 << 1'999'999'999 << 1'999'999'999 << 99;
  }

  void percentagem() {
    QFETCH(int, minimo);
    QFETCH(int, maximo);
    QFETCH(int, posicao);
    QFETCH(int, mostrada);
    QFETCH(int, percentagem);
    TGauge gauge;
    gauge.setMaxValue(maximo);
    gauge.setMinValue(minimo);
    gauge.setProgress(posicao);
    QCOMPARE(gauge.progress(), mostrada);
    QCOMPARE(gauge.percentDone(), percentagem);
  }

  void fechadaPeloSistema() {
    JanelaUi ui;
    auto vista = ui.beginProgress("Exportando. Aguarde...", 10);
    QPointer<Tfrmbarra_progresso> janela(frmbarra_progresso);
    QVERIFY(janela->close());
    QVERIFY(frmbarra_progresso.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(janela.isNull());
    // The run goes on without its window.
    vista->step(5, "segue");
    vista->finish();
  }

  void duasExportacoesDuasJanelas() {
    apoio::Interceptador caixas;
    std::vector<Momento> momentos;
    for (int vez = 0; vez < 2; ++vez) {
      int linhasNaTela = -1;
      QTimer::singleShot(0, [&] {
        momentos.push_back(fotografar());
        linhasNaTela = form->modeloGrid()->rowCount();
      });
      botao("btnexportar_grupo")->click();
      QVERIFY2(!momentos.empty() && momentos.size() == size_t(vez + 1),
               "the run let events through at its progress steps");
      const Momento& m = momentos.back();
      QVERIFY(m.visivel);
      QCOMPARE(m.texto, QStringLiteral("Exportando Grupo de Produtos. Aguarde..."));
      QCOMPARE(m.maximo, 40);
      QVERIFY(m.posicao > 0);
      // The grid on screen is the file the run loaded, from the moment its window opened.
      QCOMPARE(linhasNaTela, 39);
      // Gone at the end of its run.
      QVERIFY(m.janela.isNull());
      QVERIFY(frmbarra_progresso.isNull());
      QVERIFY(Tfrmbarra_progresso::abertas().isEmpty());
    }
    QVERIFY(caixas.caixas.empty());
    QCOMPARE(contar("GRUPO"), std::string("39"));
    QCOMPARE(contar("SUBGRUPO"), std::string("39"));
    // The view shows the file the run loaded.
    QCOMPARE(form->modeloGrid()->rowCount(), 39);
    QCOMPARE(form->modeloGrid()->headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("DESCRICAO"));
  }

  void falhaFechaAJanelaDepoisDaCaixa() {
    apoio::Interceptador caixas;
    // While the error box is up, the progress window still shows where the run stopped.
    Momento naCaixa;
    caixas.antesDeResponder = [&](QMessageBox&) { naCaixa = fotografar(); };
    form->executar(exportacaoQueFalhaNaLinha3());
    QCOMPARE(caixas.caixas.size(), size_t(1));
    QCOMPARE(caixas.caixas[0].texto, QStringLiteral("'x' is not a valid integer value."));
    // Where it happened goes in the box's details, the message stays as it was. No value of
    // the row caused this error: the record, without a cell.
    QCOMPARE(caixas.caixas[0].detalhes, QStringLiteral("Local: arquivo 'GRUPO.DBF', registro 3"));
    QCOMPARE(caixas.caixas[0].titulo, QStringLiteral("exporta"));
    QCOMPARE(caixas.caixas[0].icone, QMessageBox::Critical);
    QVERIFY(!form->ocupado());
    QVERIFY(naCaixa.visivel);
    QCOMPARE(naCaixa.texto, QStringLiteral("Exportando Teste. Aguarde..."));
    QCOMPARE(naCaixa.posicao, 1);

    // Once the box is dismissed the window is gone.
    QVERIFY(naCaixa.janela.isNull());
    QVERIFY(frmbarra_progresso.isNull());
    QVERIFY(Tfrmbarra_progresso::abertas().isEmpty());

    // A later run has a window of its own, gone at its end too.
    Momento durante;
    QTimer::singleShot(0, [&] { durante = fotografar(); });
    botao("btnexportar_grupo")->click();
    QVERIFY(durante.visivel);
    QCOMPARE(durante.texto, QStringLiteral("Exportando Grupo de Produtos. Aguarde..."));
    QVERIFY(durante.janela.isNull());
    QVERIFY(Tfrmbarra_progresso::abertas().isEmpty());
    QCOMPARE(caixas.caixas.size(), size_t(1));
  }

  void avisoDeIcmsEsperaOOkESegue() {
    // Products whose ICMS code is unexpected: a box for each, and the run goes on after OK.
    std::vector<exporta::tools::DbfField> campos;
    for (int c = 0; c < 39; ++c) campos.push_back({"C" + std::to_string(c), 'C', 10, 0});
    exporta::tools::DbfWriter produtos(campos);
    int codigo = 0;
    for (const char* icms : {"012", "017", "18"}) {
      std::vector<std::string> linha(39);
      linha[0] = std::to_string(++codigo);
      for (int c : {7, 9, 10, 12}) linha[c] = "1";
      linha[22] = icms;
      produtos.addRecord(linha);
    }
    produtos.save(excel.filePath(QStringLiteral("ESTOQUE.DBF")).toStdString());

    apoio::Interceptador caixas;
    botao("btnexportar_produto")->click();
    QCOMPARE(caixas.caixas.size(), size_t(2));
    for (const apoio::Caixa& caixa : caixas.caixas) {
      QCOMPARE(caixa.titulo, QStringLiteral(" A T E N \u00c7 \u00c3 O    ! ! !"));
      QCOMPARE(caixa.texto, QStringLiteral("ALIQ ICMS DIFERENTE"));
    }
    QCOMPARE(contar("PRODUTO"), std::string("3"));
    QVERIFY(frmbarra_progresso.isNull());
    // Closing with the wide table on screen: the header must not read the grid once it is gone.
    form.reset();
  }

  // A legacy file that does not load is an error box naming it, before anything is emptied.
  void arquivoQueFaltaMostraOErroSemEsvaziar() {
    apoio::Interceptador caixas;
    botao("btnexportar_grupo")->click();
    QCOMPARE(contar("GRUPO"), std::string("39"));
    QTemporaryDir vazia;
    form->setExcelFolder(vazia.path().toStdString());
    bool abriuProgresso = false;
    QTimer::singleShot(0, [&] { abriuProgresso = !frmbarra_progresso.isNull(); });
    botao("btnexportar_grupo")->click();
    QCOMPARE(caixas.caixas.size(), size_t(1));
    QCOMPARE(caixas.caixas[0].texto,
             QStringLiteral("O arquivo '%1/GRUPO.DBF' não foi encontrado.").arg(vazia.path()));
    QCOMPARE(caixas.caixas[0].icone, QMessageBox::Critical);
    QVERIFY(!abriuProgresso);
    QVERIFY(Tfrmbarra_progresso::abertas().isEmpty());
    QCOMPARE(contar("GRUPO"), std::string("39"));
    QCOMPARE(contar("SUBGRUPO"), std::string("39"));
    QCOMPARE(form->modeloGrid()->rowCount(), 39);  // the grid keeps the file it showed
  }

  // The export, load and connect buttons are off while the run is under way; clicks on them
  // start nothing. "Sair" stays live (the execution tests stop runs with it).
  void cliquesDuranteAExportacaoSaoRecusados() {
    apoio::Interceptador interceptador;
    bool passou = false;
    QTimer::singleShot(0, [&] {
      passou = true;
      QVERIFY(form->ocupado());
      const auto botoes = form->findChildren<QPushButton*>();
      for (QPushButton* b : botoes) {
        if (b->objectName() == QStringLiteral("btnsair")) {
          QVERIFY(b->isEnabled());
          continue;
        }
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        b->click();
      }
      QVERIFY(form->isVisible());
      QVERIFY(form->database().isConnected());
    });
    botao("btnexportar_grupo")->click();
    QVERIFY(passou);
    // No dialog, no box, no second run: the one run wrote every row and ended normally.
    QCOMPARE(interceptador.dialogosAbertos, 0);
    QVERIFY(interceptador.caixas.empty());
    QVERIFY(form->isVisible());
    QCOMPARE(contar("GRUPO"), std::string("39"));
    QVERIFY(frmbarra_progresso.isNull());
    QCOMPARE(botao("btnconectar_base_nova")->text(), QStringLiteral("Conectar"));
    QVERIFY(!form->ocupado());
    for (QPushButton* b : form->findChildren<QPushButton*>())
      QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
    // Once it is over the window closes normally.
    QVERIFY(form->close());
  }
};

QTEST_MAIN(ProgressoTest)
#include "progresso_test.moc"
