// The main window as the user first sees it: geometry, captions, fonts and colours of every
// control, the source grid view, and the program's message boxes.

#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QtTest>

#include <QTemporaryDir>
#include <optional>
#include <sstream>

#include "Unit1.h"
#include "ajuda.h"
#include "apoio.h"
#include "export/run/run_report.h"
#include "modelo_grid.h"
#include "platform/paths/program_paths.h"
#include "uglobal.h"

// Builds the main window against a database path that does not exist and compares what it shows
// with fixed expected values, then does the same for the message boxes and the command line
// answers. Most checks reach a control by its object name, so renaming one in the window breaks
// its test here. No test calls show(), which is why visibility is asked relative to the window and
// not to the screen. The box tests keep an apoio::Interceptador in scope around the call and read
// back what it recorded.
class JanelaTest : public QObject {
  Q_OBJECT

 private:
  // Qt Test calls init and cleanup around each test function and each data row, so a change one
  // test makes to the window cannot reach the next.
  std::unique_ptr<TForm1> form;

  // Searches all descendants for an object of type T with that name. A missing control ends the
  // whole program through qFatal, so callers may use the pointer without checking it.
  template <class T>
  T* controle(const char* nome) {
    auto* w = form->findChild<T*>(QString::fromLatin1(nome));
    if (!w) qFatal("control %s missing", nome);
    return w;
  }

 private slots:
  // The path given here is expected again in the edtdiretorio_base_nova row of controles_data, so
  // the two must change together.
  void init() {
    // A database that is not there: the window opens disconnected and says nothing.
    form =
        std::make_unique<TForm1>(exporta::RegionalSettings::brazilian(), "/nao/existe/DADOS.FDB");
  }
  void cleanup() { form.reset(); }

  void janela() {
    QCOMPARE(form->windowTitle(), QStringLiteral("Exporta de arquivos excel para Firebird..."));
    QCOMPARE(form->size(), QSize(753, 516));
    // Minimum and maximum equal to the size are what stop the user from resizing the window.
    QCOMPARE(form->minimumSize(), QSize(753, 516));
    QCOMPARE(form->maximumSize(), QSize(753, 516));
    const Qt::WindowFlags flags = form->windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(flags & Qt::MSWindowsFixedSizeDialogHint);
    // font().family() returns the family that was asked for, not the face found for it, so this
    // passes on a machine without that font.
    QCOMPARE(form->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(form->font().pointSize(), 8);
    QCOMPARE(form->backgroundRole(), QPalette::Button);
    QVERIFY(form->autoFillBackground());
    const QRect tela = QGuiApplication::primaryScreen()->availableGeometry();
    // manhattanLength adds the horizontal and vertical distances: 1 and 1 pass, 2 and 1 fail. The
    // small tolerance leaves room for QRect::center rounding to whole pixels.
    QVERIFY2((form->geometry().center() - tela.center()).manhattanLength() <= 2,
             "the window starts centred on the screen");
    QVERIFY(!form->database().isConnected());
  }

  void fontesLegiveis() {
    // Missing faces are replaced at their point size, never by something giant.
    for (const char* nome :
         {"btncarregar", "btnexportar_transportadora", "btnconectar_base_nova"}) {
      // QFontInfo describes the font really used after substitution, unlike font(). At 96 dpi, 8
      // points are about 10.7 pixels and 10 points about 13.3, both inside the accepted 9 to 15.
      const QFontInfo info(controle<QWidget>(nome)->font());
      QVERIFY2(info.pixelSize() >= 9 && info.pixelSize() <= 15, nome);
    }
  }

  void controles_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("pai");
    QTest::addColumn<QRect>("geometria");
    QTest::addColumn<QString>("texto");

    // The control's name is also the row's name, so a failure says which control is wrong. The
    // rectangle is relative to the parent: edtporta_base_nova at (315, 37) inside gbdestino at
    // (10, 308) lies at (325, 345) in the window.
    const auto linha = [](const char* nome, const char* pai, QRect g, const QString& texto) {
      QTest::newRow(nome) << QString::fromLatin1(nome) << QString::fromLatin1(pai) << g << texto;
    };
    linha("btncarregar", "TForm1", {8, 8, 137, 23}, "Carregar dados StrinGrid");
    // The grid has no caption; controles does not compare the text of this row.
    linha("StringGrid1", "TForm1", {8, 40, 737, 261}, {});
    linha("gbdestino", "TForm1", {10, 308, 497, 73}, " Base de Dados de Destino:  ");
    linha("Label2", "gbdestino", {8, 23, 260, 13},
          QStringLiteral("Diretório da Base de Dados destino da Conversão:"));
    linha("edtdiretorio_base_nova", "gbdestino", {7, 37, 300, 21}, "/nao/existe/DADOS.FDB");
    linha("Label4", "gbdestino", {315, 23, 27, 13}, "Porta");
    linha("edtporta_base_nova", "gbdestino", {315, 37, 43, 21}, "3050");
    linha("btnconectar_base_nova", "gbdestino", {367, 33, 120, 29}, "Conectar");
    linha("btnexportar_fornecedor", "TForm1", {32, 390, 124, 23}, "Exportar Fornecedor");
    linha("btnexportar_cliente", "TForm1", {32, 422, 124, 23}, "Exportar Cliente");
    linha("btnexportar_transportadora", "TForm1", {32, 454, 124, 23}, "Exportar Transportadora");
    linha("btnexportar_pagar", "TForm1", {32, 486, 124, 23}, "Exportar Contas a Pagar");
    linha("btnexportar_produto", "TForm1", {184, 390, 124, 23}, "Exportar Produtos");
    linha("btnexportar_grupo", "TForm1", {184, 422, 124, 23}, "Exportar Grupos");
    linha("btnexportar_it_fiscal", "TForm1", {184, 454, 124, 23}, "Exportar Itens CF");
    linha("btnexportar_cf", "TForm1", {184, 486, 124, 23}, "Exportar CF");
    linha("btnexportar_entrada", "TForm1", {336, 390, 124, 23}, "Exportar NF Compra");
    linha("btnexportar_it_compra", "TForm1", {336, 422, 124, 23}, "Exportar Itens Compra");
    linha("btnexportar_nf_venda", "TForm1", {336, 454, 124, 23}, "Exportar NF Venda");
    linha("btnexportar_it_nota", "TForm1", {336, 486, 124, 23}, "Exportar Itens Venda");
    // text() returns the ampersand that marks the shortcut letter, so it belongs to the expected
    // value.
    linha("btnsair", "TForm1", {670, 474, 75, 23}, "&Sair");
  }

  void controles() {
    QFETCH(QString, nome);
    QFETCH(QString, pai);
    QFETCH(QRect, geometria);
    QFETCH(QString, texto);

    auto* w = form->findChild<QWidget*>(nome);
    QVERIFY(w);
    QCOMPARE(w->parentWidget()->objectName(), pai);
    if (auto* l = qobject_cast<QLabel*>(w)) {
      // A label sizes itself to its text: its design size, or more when the stand-in font is
      // wider, never cut.
      QCOMPARE(l->pos(), geometria.topLeft());
      QVERIFY(l->width() >= geometria.width() && l->height() >= geometria.height());
      // A size hint wider than the label would mean that part of its text is cut off.
      QVERIFY(l->sizeHint().width() <= l->width());
    } else {
      QCOMPARE(w->geometry(), geometria);
    }
    // isVisibleTo tells whether the control would appear once the window is shown; isVisible would
    // be false as long as the window is hidden.
    QVERIFY(w->isVisibleTo(form.get()));
    QVERIFY(w->isEnabled());
    if (auto* b = qobject_cast<QPushButton*>(w)) {
      QCOMPARE(b->text(), texto);
      // Only the load button has a hint.
      QCOMPARE(b->toolTip().isEmpty(), nome != QStringLiteral("btncarregar"));
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      QCOMPARE(l->text(), texto);
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      QCOMPARE(e->text(), texto);
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      QCOMPARE(g->title(), texto);
    } else {
      // Whatever is not a button, label, edit or group box must be the grid, so a row added for
      // another kind of control fails here until it gets a branch of its own.
      QVERIFY(qobject_cast<QTableView*>(w));
    }
  }

  void dicasFontesECores() {
    QCOMPARE(controle<QPushButton>("btncarregar")->toolTip(),
             QStringLiteral("Caminho dos dados excel (C:\\Converter\\Tavessa\\Produtos.xls)"));

    const QFont grupo = controle<QGroupBox>("gbdestino")->font();
    QCOMPARE(grupo.family(), QStringLiteral("Segoe UI"));
    QCOMPARE(grupo.pointSize(), 8);

    auto* label2 = controle<QLabel>("Label2");
    QVERIFY(label2->font().bold());
    QCOMPARE(label2->palette().color(QPalette::WindowText), QColor(Qt::black));
    QVERIFY(!controle<QLabel>("Label4")->font().bold());

    auto* conectar = controle<QPushButton>("btnconectar_base_nova");
    QCOMPARE(conectar->font().family(), QStringLiteral("Segoe UI"));
    QCOMPARE(conectar->font().pointSize(), 10);
    QVERIFY(conectar->font().bold());
    QCOMPARE(conectar->palette().color(QPalette::ButtonText), QColor(0xFF, 0, 0));

    // alignment() also carries the vertical flags, so the right-hand bit is tested alone instead
    // of comparing the whole value.
    QVERIFY(controle<QLineEdit>("edtporta_base_nova")->alignment() & Qt::AlignRight);
    // The path edit carries its browse button.
    QCOMPARE(controle<QLineEdit>("edtdiretorio_base_nova")->actions().size(), 1);
  }

  // keyClicks sends one key at a time, so the conversion to capitals has to hold up between keys
  // and leave the cursor after the last one. The field starts with 3050 and is cleared first.
  void portaEmMaiusculas() {
    auto* porta = controle<QLineEdit>("edtporta_base_nova");
    porta->clear();
    QTest::keyClicks(porta, "30ab");
    QCOMPARE(porta->text(), QStringLiteral("30AB"));
    QCOMPARE(porta->cursorPosition(), 4);
  }

  void gridInicial() {
    auto* view = controle<QTableView>("StringGrid1");
    QCOMPARE(view->model(), form->modeloGrid());
    // 8 columns and 5 rows: row 0 is the header row, rows 1..4 are the body.
    QCOMPARE(view->model()->columnCount(), 8);
    QCOMPARE(view->model()->rowCount(), 4);
    QVERIFY(view->horizontalHeader()->isVisibleTo(view));
    QVERIFY(!view->verticalHeader()->isVisibleTo(view));
    // Eight columns of 101 pixels take 808, more than the grid's width of 737, so the last ones
    // are reached by scrolling.
    for (int c = 0; c < 8; ++c) QCOMPARE(view->columnWidth(c), 101);
    for (int r = 0; r < 4; ++r) QCOMPARE(view->rowHeight(r), 24);
    QCOMPARE(view->horizontalHeader()->height(), 24);
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Editing is barred twice: the view starts no editor, and the model does not offer its cells
    // as editable.
    QVERIFY(!(view->model()->flags(view->model()->index(0, 0)) & Qt::ItemIsEditable));
  }

  // The first row of the grid becomes the header, so three rows give a rowCount of 2 and model row
  // 0 reads grid row 1. Cells come through as text, with the leading space of " Ana" and the comma
  // of "1,5" kept.
  void modeloDoGrid() {
    exporta::Grid::Builder construtor(3);
    for (const char* c : {"CODIGO", "NOME", "PRECO"}) construtor.add(c);
    construtor.endRow();
    for (const char* c : {"1", " Ana", "1,5"}) construtor.add(c);
    construtor.endRow();
    // This row ends after one of its three cells; the missing ones must read as empty text.
    construtor.add("2");
    construtor.endRow();
    const exporta::Grid grid = construtor.finish();

    ModeloGrid modelo(grid);
    QCOMPARE(modelo.rowCount(), 2);
    QCOMPARE(modelo.columnCount(), 3);
    QCOMPARE(modelo.headerData(0, Qt::Horizontal).toString(), QStringLiteral("CODIGO"));
    QCOMPARE(modelo.headerData(2, Qt::Horizontal).toString(), QStringLiteral("PRECO"));
    QVERIFY(!modelo.headerData(0, Qt::Vertical).isValid());
    QCOMPARE(modelo.data(modelo.index(0, 1)).toString(), QStringLiteral(" Ana"));
    QCOMPARE(modelo.data(modelo.index(0, 2)).toString(), QStringLiteral("1,5"));
    QCOMPARE(modelo.data(modelo.index(1, 0)).toString(), QStringLiteral("2"));
    QCOMPARE(modelo.data(modelo.index(1, 2)).toString(), QString());
    QVERIFY(!(modelo.flags(modelo.index(1, 1)) & Qt::ItemIsEditable));
  }

  void gridGrande() {
    // A million rows: the view keeps one uniform row height and asks only for what it shows.
    constexpr int linhas = 1'000'000;
    exporta::Grid::Builder construtor(2);
    construtor.add("CODIGO");
    construtor.add("NOME");
    construtor.endRow();
    // Counting from 1 makes 999,999 data rows, which with the header row give the million.
    for (int r = 1; r < linhas; ++r) {
      construtor.add(std::to_string(r));
      construtor.add("X");
      construtor.endRow();
    }
    const exporta::Grid grid = construtor.finish();
    ModeloGrid modelo(grid);
    auto* view = controle<QTableView>("StringGrid1");
    view->setModel(&modelo);
    QCOMPARE(modelo.rowCount(), linhas - 1);
    QCOMPARE(view->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    // 999,999 rows of 24 pixels make 23,999,976, which still fits in an int.
    QCOMPARE(view->verticalHeader()->length(), (linhas - 1) * 24);
    // The view does not own its model, so it goes back to the window's own before the local one is
    // destroyed.
    view->setModel(form->modeloGrid());
    // Model row 999,998 is grid row 999,999, whose first cell holds that same number; the last row
    // is therefore reachable and not shifted by the header.
    QCOMPARE(modelo.data(modelo.index(linhas - 2, 0)).toString(), QString::number(linhas - 1));
  }

  void caixaDeAtencao() {
    apoio::Interceptador interceptador;
    mensagem_atencao(QStringLiteral("Teste de aviso"));
    QCOMPARE(interceptador.caixas.size(), size_t(1));
    const apoio::Caixa& caixa = interceptador.caixas.front();
    const QString titulo = QStringLiteral(" A T E N \u00c7 \u00c3 O    ! ! !");
    // Checks the expected literal itself: each accented capital is a single character, giving 23
    // with the spaces.
    QCOMPARE(titulo.size(), 23);
    QCOMPARE(caixa.titulo, titulo);
    QCOMPARE(caixa.texto, QStringLiteral("Teste de aviso"));
    QCOMPARE(caixa.icone, QMessageBox::Warning);
    QCOMPARE(caixa.botoes.size(), 1);
    // remove changes the string in place and the recorded box is const, so a copy is stripped of
    // any shortcut mark before comparing.
    QCOMPARE(QString(caixa.botoes.front()).remove(QLatin1Char('&')), QStringLiteral("OK"));
    QCOMPARE(caixa.modalidade, Qt::ApplicationModal);
  }

  // The rows pin down the rule: a full stop is added only after a final letter or digit, so "Erro
  // 42" gains one while "campo (x)" and "a," stay as they are. The accented row needs a letter
  // test that goes beyond ASCII, and an empty message stays empty.
  void caixaDeErro_data() {
    QTest::addColumn<QString>("mensagem");
    QTest::addColumn<QString>("mostrada");
    QTest::newRow("letter") << "Falhou"
                            << "Falhou.";
    QTest::newRow("digit") << "Erro 42"
                           << "Erro 42.";
    QTest::newRow("accented") << QStringLiteral("Não") << QStringLiteral("Não.");
    QTest::newRow("full stop") << "Fim."
                               << "Fim.";
    QTest::newRow("ellipsis") << "Verifique..."
                              << "Verifique...";
    QTest::newRow("runtime text") << "'abc' is not a valid integer value"
                                  << "'abc' is not a valid integer value.";
    QTest::newRow("closing quote") << "campo 'x'"
                                   << "campo 'x'";
    QTest::newRow("bracket") << "campo (x)"
                             << "campo (x)";
    QTest::newRow("comma") << "a,"
                           << "a,";
    QTest::newRow("empty") << ""
                           << "";
  }

  void caixaDeErro() {
    QFETCH(QString, mensagem);
    QFETCH(QString, mostrada);
    apoio::Interceptador interceptador;
    mostrar_erro(mensagem);
    QCOMPARE(interceptador.caixas.size(), size_t(1));
    const apoio::Caixa& caixa = interceptador.caixas.front();
    QCOMPARE(caixa.texto, mostrada);
    QCOMPARE(caixa.titulo, titulo_programa());
    QCOMPARE(caixa.icone, QMessageBox::Critical);
    QCOMPARE(caixa.botoes.size(), 1);
  }

  // The text ends in a letter, yet no full stop is added, unlike in mostrar_erro.
  void caixaSimples() {
    apoio::Interceptador interceptador;
    mostrar_mensagem(QStringLiteral("sem ponto"));
    QCOMPARE(interceptador.caixas.size(), size_t(1));
    QCOMPARE(interceptador.caixas.front().texto, QStringLiteral("sem ponto"));
    QCOMPARE(interceptador.caixas.front().icone, QMessageBox::NoIcon);
    QCOMPARE(interceptador.caixas.front().titulo, titulo_programa());
  }

  // The window says which folder its files are in and why: here the one EXPORTA_PASTA names,
  // in a free corner that hides no control.
  void pastaDeTrabalho() {
    QTemporaryDir pasta;
    QVERIFY(pasta.isValid());
    const QString loja = pasta.filePath(QStringLiteral("loja"));
    // The variable must be set before the window is built, hence a second window here instead of
    // the one from init. It is cleared straight afterwards so that later tests, such as
    // ajudaSemJanela, do not pick up this folder.
    qputenv("EXPORTA_PASTA", QFile::encodeName(loja));
    auto janela =
        std::make_unique<TForm1>(exporta::RegionalSettings::brazilian(), "/nao/existe/DADOS.FDB");
    qunsetenv("EXPORTA_PASTA");
    auto* rotulo = janela->findChild<QLabel*>(QStringLiteral("lbpasta_trabalho"));
    QVERIFY(rotulo);
    QVERIFY(rotulo->isVisibleTo(janela.get()));
    QCOMPARE(rotulo->text(), QStringLiteral("Pasta de trabalho:\n") + loja);
    QCOMPARE(rotulo->toolTip(), loja + QStringLiteral(" (indicada por EXPORTA_PASTA)"));
    QVERIFY(!QFileInfo::exists(loja));  // a folder the variable names is not made
    // Only direct children are compared, because their rectangles share the window's coordinates;
    // those inside gbdestino are measured from the group box.
    for (QWidget* outro : janela->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (outro != rotulo && outro->isVisibleTo(janela.get()))
        QVERIFY2(!rotulo->geometry().intersects(outro->geometry()),
                 qPrintable(outro->objectName()));
  }

  // exporta --help and --version answer before there is a window, without a display; every
  // other argument is Qt's.
  void ajudaSemJanela() {
    const char* ajuda[] = {"exporta", "--help"};
    std::ostringstream saida;
    // value_or(-1) keeps "not answered" apart from exit code 0.
    QCOMPARE(responder_ajuda(2, ajuda, saida).value_or(-1), 0);
    const std::string texto = saida.str();
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    QVERIFY(texto.rfind("Uso: exporta [--help | --version]\n", 0) == 0);
    QVERIFY(texto.find("Pasta de trabalho: " + exporta::workFolder().path + "\n") !=
            std::string::npos);
    QVERIFY(texto.find("EXPORTA_PASTA") != std::string::npos);

    // The option is found even behind arguments meant for Qt.
    const char* versao[] = {"exporta", "-platform", "offscreen", "--version"};
    std::ostringstream linha;
    QCOMPARE(responder_ajuda(4, versao, linha).value_or(-1), 0);
    QCOMPARE(QString::fromStdString(linha.str()),
             QStringLiteral("exporta %1\n").arg(QString::fromLatin1(exporta::programVersion())));

    const char* qt[] = {"exporta", "-platform", "offscreen"};
    std::ostringstream nada;
    // An empty result means the arguments were not a request for help or version, and nothing may
    // have been written by then.
    QVERIFY(!responder_ajuda(3, qt, nada).has_value());
    QVERIFY(nada.str().empty());
  }

  // An unknown name ends in an error box that quotes it, and the window must not be left marked as
  // busy.
  void exportacaoDesconhecida() {
    apoio::Interceptador interceptador;
    form->executar("nao_existe");
    QCOMPARE(interceptador.caixas.size(), size_t(1));
    QCOMPARE(interceptador.caixas.front().icone, QMessageBox::Critical);
    QVERIFY(interceptador.caixas.front().texto.contains(QStringLiteral("nao_existe")));
    QVERIFY(!form->ocupado());
  }
};

// Creates the QApplication that widgets need before running the tests. The .moc include after it
// is required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(JanelaTest)
#include "janela_test.moc"
