// An export run as the window drives it: into the database the path box shows and no other,
// with its buttons off while it runs, stopped by "Sair" or the close box, and leaving a report
// and a tooltip behind.

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <stdexcept>

#include "Unit1.h"
#include "apoio.h"
#include "export/run/run_frame.h"
#include "export/run/run_report.h"
#include "platform/signals/stop_signals.h"
#include "tests/support/test_database.h"
#include "tools/dbf/dbf_writer.h"
#include "tools/generator/sample_data.h"
#include "ubarra_progresso.h"

namespace {

constexpr int kGrupos = 200;

const QString kNaoLocalizada =
    QStringLiteral("O Sistema não Conseguiu Localizar a Base de Dados Nova. Verifique...");
const QString kPortaInvalida =
    QStringLiteral("Porta de Comunicação da Base de Dados Nova Inválida. Verifique...");
const QString kPortaNaoInformada =
    QStringLiteral("Porta de Comunicação da Base de Dados Nova não Informada. Verifique...");

QString q(const std::string& s) { return QString::fromStdString(s); }

// The groups export under its own name, failing at its third row: the button's tooltip and the
// report are those of "Exportar Grupos". It empties the groups first when asked to.
const exporta::Exporter& gruposQueFalhamNaLinha3(bool esvazia = false) {
  static const exporta::Exporter exportador{
      .name = "grupo",
      .legacyFile = "GRUPO.DBF",
      .datasets = {"qrgrupo"},
      .progressMessage = "Exportando Grupo de Produtos. Aguarde...",
      .progressStepMessage = {},
      .tablesEmptied = {},
      .progressFactor = 0.001,
      .keyTest = [](const exporta::RowContext&) { return true; },
      .skippedRowsCounted = false,
      .beginRun = [](exporta::RowContext&) -> exporta::RowBody {
        return [](exporta::RowContext& r) {
          if (r.row() == 3) throw std::runtime_error("'x' is not a valid integer value");
        };
      },
  };
  static const exporta::Exporter esvaziando = [] {
    exporta::Exporter e = exportador;
    e.tablesEmptied = {"subgrupo", "grupo"};
    return e;
  }();
  return esvazia ? esvaziando : exportador;
}

}  // namespace

class ExecucaoTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<exporta::testing::TestDatabase> baseA;
  std::unique_ptr<exporta::testing::TestDatabase> baseB;
  QTemporaryDir excel;
  std::unique_ptr<QTemporaryDir> relatorios;
  std::unique_ptr<TForm1> form;

  QPushButton* botao(const char* nome) {
    return form->findChild<QPushButton*>(QString::fromLatin1(nome));
  }
  QLineEdit* edit(const char* nome) {
    return form->findChild<QLineEdit*>(QString::fromLatin1(nome));
  }

  static std::string contar(const exporta::testing::TestDatabase& base, const char* tabela) {
    return exporta::testing::rows(base, std::string("select count(*) from ") + tabela)[0][0];
  }
  static std::string descricoes(const exporta::testing::TestDatabase& base) {
    std::string todas;
    for (const auto& linha :
         exporta::testing::rows(base, "select DESCRICAO from GRUPO order by CADASTRO"))
      todas += linha[0] + ";";
    return todas;
  }

  void abrir(const exporta::RegionalSettings& regional) {
    form = std::make_unique<TForm1>(regional, baseA->path());
    form->setExcelFolder(excel.path().toStdString());
    form->setReportFolder(relatorios->path().toStdString());
    form->show();
    QVERIFY(form->database().isConnected());
  }

  QStringList arquivosDeRelatorio() const {
    return QDir(relatorios->path()).entryList(QDir::Files, QDir::Name);
  }

  // The enabled state of the buttons: export, load and connect buttons, then "Sair".
  struct Estado {
    bool acoesLigadas = true;
    bool acoesDesligadas = true;
    bool sairLigado = false;
  };
  Estado estadoDosBotoes() {
    Estado e;
    for (QPushButton* b : form->findChildren<QPushButton*>()) {
      if (b->objectName() == QStringLiteral("btnsair")) {
        e.sairLigado = b->isEnabled();
        continue;
      }
      e.acoesLigadas = e.acoesLigadas && b->isEnabled();
      e.acoesDesligadas = e.acoesDesligadas && !b->isEnabled();
    }
    return e;
  }

 private slots:
  void initTestCase() {
    QVERIFY(excel.isValid());
    baseA = std::make_unique<exporta::testing::TestDatabase>();
    baseB = std::make_unique<exporta::testing::TestDatabase>();
    exporta::tools::DbfWriter grupos({{"DESCRICAO", 'C', 30, 0}});
    for (int i = 1; i <= kGrupos; ++i) grupos.addRecord({"Grupo " + std::to_string(i)});
    grupos.save(excel.filePath(QStringLiteral("GRUPO.DBF")).toStdString());
  }
  void init() {
    for (const auto* base : {baseA.get(), baseB.get()}) {
      base->execute("delete from SUBGRUPO");
      base->execute("delete from GRUPO");
    }
    baseA->execute("insert into GRUPO (CADASTRO, DESCRICAO) values (1, 'DE A')");
    baseB->execute("insert into GRUPO (CADASTRO, DESCRICAO) values (1, 'DE B')");
    relatorios = std::make_unique<QTemporaryDir>();
    abrir(exporta::RegionalSettings::brazilian());
  }
  void cleanup() {
    form.reset();
    Tfrmbarra_progresso::destruir_todas();
    exporta::clearStopRequest();
  }
  void cleanupTestCase() {
    baseA.reset();
    baseB.reset();
  }

  // Connected to A, the path box names B: the export connects to B first, without the
  // "Conectado" box, and fills B; A keeps what it held.
  void exportaNaBaseDaCaixa() {
    edit("edtdiretorio_base_nova")->setText(q(baseB->path()));
    apoio::Interceptador caixas;
    botao("btnexportar_grupo")->click();
    QVERIFY(caixas.caixas.empty());
    QCOMPARE(q(form->database().databaseName()), q(baseB->path()));
    QCOMPARE(contar(*baseB, "GRUPO"), std::to_string(kGrupos));
    QCOMPARE(contar(*baseB, "SUBGRUPO"), std::to_string(kGrupos));
    QCOMPARE(descricoes(*baseA), std::string("DE A;"));
    QCOMPARE(contar(*baseA, "SUBGRUPO"), std::string("0"));
    // The button keeps its look: only "Conectar" says "Conectado".
    QCOMPARE(botao("btnconectar_base_nova")->text(), QStringLiteral("Conectar"));
  }

  // A path box that "Conectar" would refuse: its warning, and neither database is touched.
  void caixaRecusadaNaoTocaNenhumaBase_data() {
    QTest::addColumn<bool>("caminhoDeB");  // else a file that does not exist
    QTest::addColumn<QString>("porta");
    QTest::addColumn<QString>("aviso");
    QTest::addColumn<QString>("foco");
    QTest::newRow("missing file") << false << "3050" << kNaoLocalizada << "edtdiretorio_base_nova";
    QTest::newRow("port zero") << true << "0" << kPortaNaoInformada << "edtporta_base_nova";
    QTest::newRow("port letters") << true << "X" << kPortaInvalida << "edtporta_base_nova";
  }
  void caixaRecusadaNaoTocaNenhumaBase() {
    QFETCH(bool, caminhoDeB);
    QFETCH(QString, porta);
    QFETCH(QString, aviso);
    QFETCH(QString, foco);
    edit("edtdiretorio_base_nova")
        ->setText(caminhoDeB ? q(baseB->path()) : excel.filePath(QStringLiteral("NADA.FDB")));
    edit("edtporta_base_nova")->setText(porta);
    apoio::Interceptador caixas;
    bool abriuProgresso = false;
    QTimer::singleShot(0, [&] { abriuProgresso = !frmbarra_progresso.isNull(); });
    for (const char* nome : {"btnexportar_grupo", "btnexportar_grupo"}) botao(nome)->click();
    // Refused each time, with "Conectar"'s own warning.
    QCOMPARE(caixas.caixas.size(), size_t(2));
    QCOMPARE(caixas.caixas[0].texto, aviso);
    QCOMPARE(caixas.caixas[1].texto, aviso);
    QCOMPARE(form->focusWidget()->objectName(), foco);
    QVERIFY(!abriuProgresso);
    QCOMPARE(descricoes(*baseA), std::string("DE A;"));
    QCOMPARE(descricoes(*baseB), std::string("DE B;"));
    QCOMPARE(q(form->database().databaseName()), q(baseA->path()));
    QVERIFY(form->database().isConnected());
    QVERIFY(arquivosDeRelatorio().isEmpty());
    QVERIFY(botao("btnexportar_grupo")->toolTip().isEmpty());
  }

  // Export, load and connect buttons are off during the run and on again however it ends;
  // "Sair" stays on.
  void botoesDuranteEDepois_data() {
    QTest::addColumn<bool>("falha");
    QTest::newRow("success") << false;
    QTest::newRow("error") << true;
  }
  void botoesDuranteEDepois() {
    QFETCH(bool, falha);
    apoio::Interceptador caixas;
    Estado durante;
    bool passou = false;
    QTimer::singleShot(0, [&] {
      passou = form->ocupado();
      durante = estadoDosBotoes();
    });
    if (falha)
      form->executar(gruposQueFalhamNaLinha3());
    else
      botao("btnexportar_grupo")->click();
    QVERIFY(passou);
    QVERIFY(durante.acoesDesligadas);
    QVERIFY(durante.sairLigado);
    const Estado depois = estadoDosBotoes();
    QVERIFY(depois.acoesLigadas);
    QVERIFY(depois.sairLigado);
    QCOMPARE(caixas.caixas.size(), size_t(falha ? 1 : 0));
    QVERIFY(Tfrmbarra_progresso::abertas().isEmpty());
    QVERIFY(form->isVisible());
  }

  // "Sair" or the close box during a run: the run stops at a row boundary (each row whole,
  // the rows before it kept), the box says so, and the window closes.
  void pararDuranteAExportacao_data() {
    QTest::addColumn<bool>("peloSair");
    QTest::newRow("Sair") << true;
    QTest::newRow("close box") << false;
  }
  void pararDuranteAExportacao() {
    QFETCH(bool, peloSair);
    apoio::Interceptador caixas;
    // Read slowly, as a person does: the stop, dealt with, must not cut the connection meanwhile.
    caixas.antesDeResponder = [](QMessageBox&) { QTest::qWait(3500); };
    bool durante = false;
    QTimer::singleShot(0, [&] {  // at the run's first progress step
      durante = form->ocupado();
      if (peloSair)
        botao("btnsair")->click();
      else
        QVERIFY(!form->close());  // refused for now: the run ends first
    });
    botao("btnexportar_grupo")->click();
    QVERIFY(durante);
    QTRY_VERIFY(!form->isVisible());
    QVERIFY(!form->database().isConnected());
    QVERIFY(estadoDosBotoes().acoesLigadas);
    QVERIFY(Tfrmbarra_progresso::abertas().isEmpty());

    const std::string gravadas = contar(*baseA, "GRUPO");
    QCOMPARE(contar(*baseA, "SUBGRUPO"), gravadas);
    QVERIFY2(std::stoi(gravadas) > 0 && std::stoi(gravadas) < kGrupos, gravadas.c_str());
    QCOMPARE(caixas.caixas.size(), size_t(1));
    QCOMPARE(caixas.caixas[0].texto, QStringLiteral("Interrompido: %1 linhas gravadas de grupo; "
                                                    "as anteriores ficam gravadas.")
                                         .arg(q(gravadas)));
    // The request was the window's own: nothing is left for a later run, no signal recorded.
    QCOMPARE(exporta::stopRequest().load(), 0);
    // The report tells it too.
    QCOMPARE(arquivosDeRelatorio().size(), 1);
  }

  // Each export leaves a report of its own, stamped, even two in one second; the button's
  // tooltip tells the last result.
  void relatorioEDicaDeCadaExportacao() {
    apoio::Interceptador caixas;
    botao("btnexportar_grupo")->click();
    botao("btnexportar_grupo")->click();
    QVERIFY(caixas.caixas.empty());
    const QStringList arquivos = arquivosDeRelatorio();
    QCOMPARE(arquivos.size(), 2);
    const QRegularExpression nome(
        QStringLiteral(R"(^\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_grupo(_\d+)?\.md$)"));
    const QStringList linhas = {
        QStringLiteral("- Programa: exporta %1")
            .arg(QString::fromLatin1(exporta::programVersion())),
        QStringLiteral("- Máquina: ") + QSysInfo::machineHostName(),
        QStringLiteral("- Banco de dados: `%1`").arg(q(baseA->path())),
        QStringLiteral("- Pasta dos arquivos: `%1`").arg(excel.path()),
        QStringLiteral("- Configurações regionais: separador decimal ',', datas dd/mm/aaaa"),
        QStringLiteral("| grupo | %1 | %1 | 0 | 0 | 0 |").arg(kGrupos)};
    for (const QString& arquivo : arquivos) {
      QVERIFY2(nome.match(arquivo).hasMatch(), qPrintable(arquivo));
      QFile f(QDir(relatorios->path()).filePath(arquivo));
      QVERIFY(f.open(QIODevice::ReadOnly));
      const QString md = QString::fromUtf8(f.readAll());
      for (const QString& linha : linhas)
        QVERIFY2(md.contains(linha), qPrintable(linha + "\n" + md));
      QVERIFY2(md.contains(QRegularExpression(
                   QStringLiteral(R"(- Data e hora: \d\d/\d\d/\d{4} \d\d:\d\d:\d\d\n)"))),
               qPrintable(md));
      QVERIFY2(md.contains(QRegularExpression(QStringLiteral("- Usuário: \\S+"))), qPrintable(md));
    }

    const QString dica = botao("btnexportar_grupo")->toolTip();
    QVERIFY2(dica.contains(QRegularExpression(
                 QStringLiteral(R"(^Última exportação: \d\d/\d\d/\d{4} \d\d:\d\d:\d\d\n)"))),
             qPrintable(dica));
    QVERIFY2(dica.contains(QStringLiteral("\ngrupo: %1 lidas, %1 gravadas, 0 ignoradas, 0 "
                                          "duplicadas, ")
                               .arg(kGrupos)),
             qPrintable(dica));
    QVERIFY2(dica.contains(QStringLiteral(" s, 0 com nome não encontrado, ")), qPrintable(dica));
    QVERIFY2(dica.endsWith(QStringLiteral(" 0 com falha, 0 não alcançados, conferido")),
             qPrintable(dica));
    QVERIFY(botao("btnexportar_produto")->toolTip().isEmpty());

    // A failed run: the tooltip and the report tell the error and its place.
    form->executar(gruposQueFalhamNaLinha3());
    QCOMPARE(caixas.caixas.size(), size_t(1));
    const QString erro = botao("btnexportar_grupo")->toolTip();
    QVERIFY2(erro.contains(QStringLiteral("\n'x' is not a valid integer value.\nOnde: arquivo "
                                          "'GRUPO.DBF', registro 3")),
             qPrintable(erro));
    QVERIFY2(!erro.contains(QStringLiteral("lidas")), qPrintable(erro));
    QCOMPARE(arquivosDeRelatorio().size(), 3);
  }

  // A report folder that cannot be made: a warning, and the export runs all the same.
  void relatorioQueNaoPodeSerGravadoEAviso() {
    const QString ocupado = relatorios->filePath(QStringLiteral("arquivo"));
    std::ofstream(ocupado.toStdString()) << "um arquivo no lugar da pasta";
    form->setReportFolder((ocupado + QStringLiteral("/relatorios")).toStdString());
    apoio::Interceptador caixas;
    botao("btnexportar_grupo")->click();
    QCOMPARE(caixas.caixas.size(), size_t(1));
    QVERIFY2(caixas.caixas[0].texto.startsWith(
                 QStringLiteral("Não foi possível criar a pasta de relatórios '%1/relatorios'")
                     .arg(ocupado)),
             qPrintable(caixas.caixas[0].texto));
    QVERIFY(caixas.caixas[0].texto.endsWith(QStringLiteral(" A exportação segue sem relatório.")));
    QCOMPARE(contar(*baseA, "GRUPO"), std::to_string(kGrupos));
    QVERIFY(botao("btnexportar_grupo")->toolTip().contains(QStringLiteral("gravadas")));
  }

  // What would go wrong without stopping the export (a second file that does not read, a memo
  // file missing) is asked about before anything is emptied. "Não" changes nothing and leaves
  // no report; "Sim" runs the export, which does not show it again.
  void avisosAntesDeEsvaziar_data() {
    QTest::addColumn<QString>("exportar");
    QTest::addColumn<QString>("semArquivo");
    QTest::addColumn<QString>("tabela");
    QTest::addColumn<QString>("aviso");
    QTest::addColumn<bool>("sim");
    const QString nfe = QStringLiteral(
        "' não foi encontrado. As notas de venda ficam sem os "
        "dados da NF-e.");
    const QString memos = QStringLiteral(
        "' não foi encontrado: os memos de 'CLIENTES.DBF' "
        "ficam vazios.");
    for (const bool sim : {false, true}) {
      const char* resposta = sim ? " Sim" : " Não";
      QTest::newRow(qPrintable(QStringLiteral("nfe.DBF missing,") + resposta))
          << "btnexportar_nf_venda"
          << "nfe.DBF"
          << "NOTA" << nfe << sim;
      QTest::newRow(qPrintable(QStringLiteral("memo file missing,") + resposta))
          << "btnexportar_cliente"
          << "CLIENTES.DBT"
          << "CLIENTE" << memos << sim;
    }
  }
  void avisosAntesDeEsvaziar() {
    QFETCH(QString, exportar);
    QFETCH(QString, semArquivo);
    QFETCH(QString, tabela);
    QFETCH(QString, aviso);
    QFETCH(bool, sim);
    QTemporaryDir loja;
    exporta::tools::writeSampleData(loja.path().toStdString(), 30, 5);
    QVERIFY(QFile::remove(loja.filePath(semArquivo)));
    form->setExcelFolder(loja.path().toStdString());
    const std::string antes = contar(*baseA, qPrintable(tabela));

    apoio::Interceptador caixas;
    caixas.resposta = sim ? QStringLiteral("Sim") : QStringLiteral("Não");
    bool abriuProgresso = false;
    caixas.antesDeResponder = [&](QMessageBox&) { abriuProgresso = !frmbarra_progresso.isNull(); };
    botao(qPrintable(exportar))->click();

    // One box, the question, before the run: never a second one from the run.
    QCOMPARE(caixas.caixas.size(), size_t(1));
    const apoio::Caixa& pergunta = caixas.caixas[0];
    QCOMPARE(pergunta.titulo, QStringLiteral(" A T E N \u00c7 \u00c3 O    ! ! !"));
    QCOMPARE(pergunta.icone, QMessageBox::Warning);
    QCOMPARE(pergunta.botoes, (QStringList{QStringLiteral("Sim"), QStringLiteral("Não")}));
    QVERIFY2(pergunta.texto.startsWith(QStringLiteral("Antes de começar:\n\n")),
             qPrintable(pergunta.texto));
    QVERIFY2(pergunta.texto.contains(loja.filePath(semArquivo) + aviso),
             qPrintable(pergunta.texto));
    QVERIFY2(pergunta.texto.endsWith(QStringLiteral("\n\nContinuar assim?")),
             qPrintable(pergunta.texto));
    QVERIFY(!abriuProgresso);
    if (!sim) {
      QCOMPARE(contar(*baseA, qPrintable(tabela)), antes);
      QVERIFY(arquivosDeRelatorio().isEmpty());
      QVERIFY(botao(qPrintable(exportar))->toolTip().isEmpty());
      return;
    }
    QVERIFY(contar(*baseA, qPrintable(tabela)) != antes);
    QCOMPARE(arquivosDeRelatorio().size(), 1);
    QVERIFY(!botao(qPrintable(exportar))->toolTip().isEmpty());
  }

  // A run that does not finish still reports the figures it reached.
  void relatorioDeUmaExportacaoQueNaoTerminou_data() {
    QTest::addColumn<bool>("falha");  // else stopped by "Sair"
    QTest::newRow("error") << true;
    QTest::newRow("Sair") << false;
  }
  void relatorioDeUmaExportacaoQueNaoTerminou() {
    QFETCH(bool, falha);
    apoio::Interceptador caixas;
    if (falha) {
      form->executar(gruposQueFalhamNaLinha3(true));
    } else {
      QTimer::singleShot(0, [&] { botao("btnsair")->click(); });
      botao("btnexportar_grupo")->click();
    }
    QCOMPARE(caixas.caixas.size(), size_t(1));
    const QStringList arquivos = arquivosDeRelatorio();
    QCOMPARE(arquivos.size(), 1);
    QFile f(QDir(relatorios->path()).filePath(arquivos[0]));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString md = QString::fromUtf8(f.readAll());
    const QString gravadas = falha ? QStringLiteral("2") : q(contar(*baseA, "GRUPO"));
    const QString lidas = falha ? QStringLiteral("3") : gravadas;
    QVERIFY2(md.contains(QStringLiteral("\n| grupo | %1 | %2 | 0 | 0 | 0 |").arg(lidas, gravadas)),
             qPrintable(md));
  }

  // A click refused before anything ran, another run holding the database: the error box, and
  // no report.
  void baseOcupadaNaoDeixaRelatorio() {
    exporta::TargetDatabase outra(exporta::RegionalSettings::brazilian(), baseA->path());
    exporta::reserveDatabase(outra);
    apoio::Interceptador caixas;
    botao("btnexportar_grupo")->click();
    QCOMPARE(caixas.caixas.size(), size_t(1));
    QVERIFY2(caixas.caixas[0].texto.startsWith(QStringLiteral("Outra conversão está usando")),
             qPrintable(caixas.caixas[0].texto));
    QVERIFY(arquivosDeRelatorio().isEmpty());
    QCOMPARE(descricoes(*baseA), std::string("DE A;"));
  }
};

QTEST_MAIN(ExecucaoTest)
#include "execucao_test.moc"
