#include "Unit1.h"

#include "platform/firebird/database_path.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "export/exporters.h"
#include "export/mapping/convert.h"
#include "export/run/run_checks.h"
#include "export/run/run_frame.h"
#include "export/run/run_report.h"
#include "modelo_grid.h"
#include "platform/paths/program_paths.h"
#include "platform/signals/stop_signals.h"
#include "source/loader.h"
#include "uglobal.h"
#include "ui_Unit1.h"

namespace {

const QColor kVermelho(0xFF, 0x00, 0x00);
const QColor kVerde(0x00, 0x80, 0x00);

std::string nome_arquivo(const QString& caminho) {
  return QFile::encodeName(caminho).toStdString();
}

QString texto(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace

std::string TForm1::defaultDatabase() { return exporta::defaultDatabasePath(); }

TForm1::TForm1(const exporta::RegionalSettings& regional, std::string databasePath, QWidget* parent)
    : QWidget(parent),
      ui(std::make_unique<Ui::TForm1>()),
      regional_(regional),
      db_(regional_, databasePath),
      janelaUi_([this] { atualizarGrid(); }),
      pastaExcel_(exporta::defaultExcelFolder()),
      pastaRelatorios_(exporta::defaultReportFolder()) {
  instalar_substitutos_de_fonte();
  // A run waits on the database in this thread, with no event answered: a server that stops
  // answering must not keep a stop ("Sair", a signal) waiting for it.
  db_.cancelWhenStopStalls(exporta::stopRequest());
  ui->setupUi(this);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(753, 516);
  setBackgroundRole(QPalette::Button);
  if (const QScreen* tela = QGuiApplication::primaryScreen())
    move(tela->availableGeometry().center() - rect().center());

  // The caption sits on the frame line, as on the desktop the window was drawn for.
  ui->gbdestino->setStyleSheet(QStringLiteral(
      "QGroupBox#gbdestino { border: 1px solid palette(mid); margin-top: 6px; }"
      "QGroupBox#gbdestino::title { subcontrol-origin: border; subcontrol-position: top left;"
      " left: 7px; top: -7px; background-color: palette(button); }"));
  // Labels size themselves to their text; a wider stand-in font widens them.
  for (QLabel* label : {ui->Label2, ui->Label4})
    label->resize(label->size().expandedTo(label->sizeHint()));

  modelo_ = new ModeloGrid(grid_, this);
  ui->StringGrid1->setModel(modelo_);
  QHeaderView* cabecalho = ui->StringGrid1->horizontalHeader();
  cabecalho->setSectionResizeMode(QHeaderView::Fixed);
  cabecalho->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  cabecalho->setFixedHeight(24);
  cabecalho->setSectionsClickable(false);
  ui->StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);

  ui->edtdiretorio_base_nova->setText(QFile::decodeName(QByteArray::fromStdString(databasePath)));
  QAction* procurar = ui->edtdiretorio_base_nova->addAction(
      style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
  procurar->setObjectName(QStringLiteral("edtdiretorio_base_nova_procurar"));
  procurar->setToolTip(QStringLiteral("Procurar a base de dados"));
  connect(procurar, &QAction::triggered, this, &TForm1::procurarBaseDeDados);

  // Typed letters show in upper case.
  connect(ui->edtporta_base_nova, &QLineEdit::textEdited, this, [this](const QString& texto) {
    const QString maiusculas = texto.toUpper();
    if (maiusculas == texto) return;
    const int cursor = ui->edtporta_base_nova->cursorPosition();
    ui->edtporta_base_nova->setText(maiusculas);
    ui->edtporta_base_nova->setCursorPosition(cursor);
  });
  pintarBotaoConectar(kVermelho);
  mostrarPastaDeTrabalho();

  connect(ui->btncarregar, &QPushButton::clicked, this, &TForm1::btncarregarClick);
  connect(ui->btnconectar_base_nova, &QPushButton::clicked, this,
          &TForm1::btnconectar_base_novaClick);
  connect(ui->btnexportar_fornecedor, &QPushButton::clicked, this,
          &TForm1::btnexportar_fornecedorClick);
  connect(ui->btnexportar_cliente, &QPushButton::clicked, this, &TForm1::btnexportar_clienteClick);
  connect(ui->btnexportar_transportadora, &QPushButton::clicked, this,
          &TForm1::btnexportar_transportadoraClick);
  connect(ui->btnexportar_pagar, &QPushButton::clicked, this, &TForm1::btnexportar_pagarClick);
  connect(ui->btnexportar_produto, &QPushButton::clicked, this, &TForm1::btnexportar_produtoClick);
  connect(ui->btnexportar_grupo, &QPushButton::clicked, this, &TForm1::btnexportar_grupoClick);
  connect(ui->btnexportar_it_fiscal, &QPushButton::clicked, this,
          &TForm1::btnexportar_it_fiscalClick);
  connect(ui->btnexportar_cf, &QPushButton::clicked, this, &TForm1::btnexportar_cfClick);
  connect(ui->btnexportar_entrada, &QPushButton::clicked, this, &TForm1::btnexportar_entradaClick);
  connect(ui->btnexportar_it_compra, &QPushButton::clicked, this,
          &TForm1::btnexportar_it_compraClick);
  connect(ui->btnexportar_nf_venda, &QPushButton::clicked, this,
          &TForm1::btnexportar_nf_vendaClick);
  connect(ui->btnexportar_it_nota, &QPushButton::clicked, this, &TForm1::btnexportar_it_notaClick);
  connect(ui->btnsair, &QPushButton::clicked, this, &TForm1::btnsairClick);

  // The default database may not exist on this machine: the window then opens disconnected and
  // the first action that needs the database reports why it cannot open it.
  try {
    db_.open();
    db_.startTransaction();
  } catch (...) {
  }
}

void TForm1::mostrarPastaDeTrabalho() {
  const exporta::WorkFolder pasta = exporta::workFolder();
  QLabel* rotulo = ui->lbpasta_trabalho;
  const QString caminho = texto(pasta.path);
  rotulo->setText(QStringLiteral("Pasta de trabalho:\n") +
                  rotulo->fontMetrics().elidedText(caminho, Qt::ElideMiddle, rotulo->width()));
  rotulo->setToolTip(texto(exporta::describe(pasta)));
}

TForm1::~TForm1() {
  // The widgets close after the members are gone: the view must not ask the grid for cells
  // then.
  ui->StringGrid1->setModel(nullptr);
  delete modelo_;
}

template <class Acao>
void TForm1::acao(Acao&& corpo) {
  if (ocupado_) return;  // an action is under way: it must not be disturbed
  ocupado_ = true;
  try {
    corpo();
  } catch (const exporta::RunInterrupted& parada) {
    // The window closes right after. Asked for here, the user reads what stayed written; asked
    // for by a signal, nobody may be there to press OK.
    if (paradaPedidaAqui_)
      mensagem_atencao(QString::fromUtf8(parada.what()));
    else
      std::cerr << parada.what() << std::endl;
  } catch (const exporta::RunError& erro) {
    // The database's own failures have no legacy place to show.
    const std::string local = placeText(erro.place());
    if (local.empty())
      mostrar_erro(QString::fromUtf8(erro.what()));
    else
      mostrar_erro(QString::fromUtf8(erro.what()),
                   QStringLiteral("Local: ") + QString::fromStdString(local));
  } catch (const std::exception& erro) {
    mostrar_erro(QString::fromUtf8(erro.what()));
  } catch (...) {
    mostrar_erro(QStringLiteral("Erro desconhecido"));
  }
  // A failed run's progress window has said where it stopped; once the box is read it goes.
  janelaUi_.fecharJanelaDeixada();
  if (paradaPedidaAqui_) exporta::clearProgramStopRequest();
  paradaPedidaAqui_ = false;
  ocupado_ = false;
  if (fecharAoTerminar_ && !fechando_)
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TForm1::pintarBotaoConectar(const QColor& cor) {
  QPalette paleta = ui->btnconectar_base_nova->palette();
  paleta.setColor(QPalette::ButtonText, cor);
  paleta.setColor(QPalette::Disabled, QPalette::ButtonText, cor.lighter(160));
  ui->btnconectar_base_nova->setPalette(paleta);
}

void TForm1::atualizarGrid() {
  if (modelo_) modelo_->recarregar();
}

void TForm1::procurarBaseDeDados() {
  acao([this] {
    const QFileInfo atual(ui->edtdiretorio_base_nova->text());
    QFileDialog dialogo(this, QString(), atual.absolutePath());
    dialogo.setObjectName(QStringLiteral("dlgdiretorio_base_nova"));
    dialogo.setAcceptMode(QFileDialog::AcceptOpen);
    dialogo.setFileMode(QFileDialog::ExistingFile);
    dialogo.setNameFilter(QStringLiteral("Banco de Dados (Firebird) (*.FDB* *.fdb*)"));
    dialogo.setOption(QFileDialog::HideNameFilterDetails);
    if (atual.exists()) dialogo.selectFile(atual.absoluteFilePath());
    if (dialogo.exec() == QDialog::Accepted && !dialogo.selectedFiles().isEmpty())
      ui->edtdiretorio_base_nova->setText(dialogo.selectedFiles().constFirst());
  });
}

void TForm1::btncarregarClick() {
  acao([this] {
    if (!opd_) {
      opd_ = new QFileDialog(this);
      opd_->setObjectName(QStringLiteral("opd"));
      opd_->setAcceptMode(QFileDialog::AcceptOpen);
      opd_->setFileMode(QFileDialog::ExistingFile);
      opd_->setNameFilters({QStringLiteral("Tabelas dBase e planilhas (*.dbf *.DBF *.xlsx *.XLSX)"),
                            QStringLiteral("Tabelas dBase (*.dbf *.DBF)"),
                            QStringLiteral("Planilhas (*.xlsx *.XLSX)"),
                            QStringLiteral("Todos os arquivos (*)")});
      // The legacy tables the exports read; without that folder, the desktop or home.
      QString pastaInicial = QFile::decodeName(QByteArray::fromStdString(pastaExcel_));
      if (!QFileInfo(pastaInicial).isDir())
        pastaInicial = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
      if (!QFileInfo(pastaInicial).isDir()) pastaInicial = QDir::homePath();
      opd_->setDirectory(pastaInicial);
    }
    if (opd_->exec() == QDialog::Accepted && !opd_->selectedFiles().isEmpty())
      ultimoArquivo_ = opd_->selectedFiles().constFirst();
    // After a cancel the earlier choice loads again; with none, the empty name fails to load.
    exporta::carregar_dados_grid(grid_, nome_arquivo(ultimoArquivo_), regional_);
    atualizarGrid();
    // The database the path box shows; connected here, it starts its transaction too.
    const bool conectar = !db_.isConnected() || nomeDaBase() != db_.databaseName();
    if (conectar && baseDaCaixa()) db_.ensureConnected();
  });
}

bool TForm1::conectarPelaCaixa() {
  if (!exporta::fb::databaseMayExist(nome_arquivo(ui->edtdiretorio_base_nova->text()))) {
    mensagem_atencao(
        QStringLiteral("O Sistema não Conseguiu Localizar a Base de Dados Nova. Verifique..."));
    ui->edtdiretorio_base_nova->setFocus();
    return false;
  }
  const auto porta = exporta::tryParseInt(ui->edtporta_base_nova->text().toStdString());
  if (!porta) {
    mensagem_atencao(
        QStringLiteral("Porta de Comunicação da Base de Dados Nova Inválida. Verifique..."));
    ui->edtporta_base_nova->setFocus();
    return false;
  }
  if (*porta <= 0) {
    mensagem_atencao(
        QStringLiteral("Porta de Comunicação da Base de Dados Nova não Informada. Verifique..."));
    ui->edtporta_base_nova->setFocus();
    return false;
  }
  try {
    if (db_.isConnected()) db_.close();
    db_.setDatabaseName(nomeDaBase());
    db_.open();
    return true;
  } catch (const std::exception& erro) {
    mostrar_mensagem(QString::fromUtf8(erro.what()));
    return false;
  }
}

std::string TForm1::nomeDaBase() const {
  const std::string caminho = nome_arquivo(ui->edtdiretorio_base_nova->text());
  const auto porta = exporta::tryParseInt(ui->edtporta_base_nova->text().toStdString());
  if (!porta || *porta <= 0) return caminho;  // "Conectar" refuses it first
  return exporta::fb::withServerPort(caminho, *porta);
}

bool TForm1::baseDaCaixa() {
  if (nomeDaBase() == db_.databaseName()) return true;
  return conectarPelaCaixa();
}

void TForm1::btnconectar_base_novaClick() {
  acao([this] {
    if (!conectarPelaCaixa()) return;
    try {
      mensagem_atencao(QStringLiteral("Banco de Dados Conectado..."));
      pintarBotaoConectar(kVerde);
      ui->btnconectar_base_nova->setText(QStringLiteral("Conectado"));
    } catch (const std::exception& erro) {
      mostrar_mensagem(QString::fromUtf8(erro.what()));
    }
  });
}

void TForm1::executar(std::string_view nome) {
  acao([this, nome] {
    const exporta::Exporter* exportador = exporta::findExporter(nome);
    if (!exportador)
      throw std::runtime_error("Exportação ainda não disponível: " + std::string(nome));
    rodar(*exportador);
  });
}

void TForm1::executar(const exporta::Exporter& exportador) {
  acao([this, &exportador] { rodar(exportador); });
}

void TForm1::ligarBotoes(bool ligados) {
  ui->btncarregar->setEnabled(ligados);
  ui->btnconectar_base_nova->setEnabled(ligados);
  for (QPushButton* botao : findChildren<QPushButton*>())
    if (botao->objectName().startsWith(QStringLiteral("btnexportar_"))) botao->setEnabled(ligados);
}

bool TForm1::seguirApesarDosAvisos(const exporta::Exporter& exportador,
                                   std::vector<std::string>& avisados) {
  exporta::RunEnvironment ambiente{db_,       grid_,       regional_,
                                   janelaUi_, pastaExcel_, &exporta::stopRequest()};
  const auto avisos = exporta::warningsBeforeRun({&exportador}, ambiente);
  if (avisos.empty()) return true;
  QString pergunta = QStringLiteral("Antes de começar:\n");
  for (const exporta::RunWarning& aviso : avisos) {
    pergunta += QLatin1Char('\n') + texto(aviso.message) + QLatin1Char('\n');
    avisados.push_back(aviso.message);
  }
  return pergunta_atencao(pergunta + QStringLiteral("\nContinuar assim?"));
}

void TForm1::rodar(const exporta::Exporter& exportador) {
  // Never into a database other than the one on screen: nothing runs, nothing is emptied.
  if (!baseDaCaixa()) return;
  // What would go wrong is asked about while every table still holds what it held.
  std::vector<std::string> avisados;
  if (!seguirApesarDosAvisos(exportador, avisados)) return;
  // While the run lets events through only "Sair" and the close box answer: they stop it.
  struct Desligados {
    TForm1& janela;
    explicit Desligados(TForm1& j) : janela(j) {
      janela.ligarBotoes(false);
      janela.exportando_ = true;
    }
    ~Desligados() {
      janela.exportando_ = false;
      janela.ligarBotoes(true);
    }
  } desligados(*this);
  try {
    rodarComRelatorio(exportador, std::move(avisados));
  } catch (...) {
    atualizarGrid();  // the run may have loaded its file before it stopped
    throw;
  }
  atualizarGrid();
}

void TForm1::rodarComRelatorio(const exporta::Exporter& exportador,
                               std::vector<std::string> avisados) {
  const std::time_t inicio = std::time(nullptr);
  exporta::CommandRecord registro;
  registro.database = db_.databaseName();
  registro.excel = pastaExcel_;
  registro.stamp = exporta::stampAt(inicio, regional_);
  // A report that cannot be written is worth a warning, never the export.
  std::string relatorio;
  try {
    relatorio = exporta::createReportFile(pastaRelatorios_, exportador.name, inicio);
  } catch (const std::exception& erro) {
    mensagem_atencao(texto(erro.what()) + QStringLiteral(" A exportação segue sem relatório."));
  }
  QPushButton* botao =
      findChild<QPushButton*>(QStringLiteral("btnexportar_") + texto(exportador.name));
  const auto terminar = [&] {
    if (botao)
      botao->setToolTip(QStringLiteral("Última exportação: ") + texto(registro.stamp.when) +
                        QLatin1Char('\n') + texto(exporta::resultText(registro)));
    if (relatorio.empty()) return;
    try {
      exporta::writeReport(relatorio, registro, exporta::ReportFile::Created);
    } catch (const std::exception& erro) {
      mensagem_atencao(texto(erro.what()));
    }
  };

  exporta::RunEnvironment ambiente{db_,       grid_,       regional_,
                                   janelaUi_, pastaExcel_, &exporta::stopRequest()};
  ambiente.warnedBefore = std::move(avisados);
  // The figures a run that ends early reached, once it touched its tables.
  const auto alcancado = [&](const exporta::RunSummary& resumo) {
    if (resumo.emptied) registro.summaries.push_back(resumo);
  };
  ambiente.everyExport = &exporta::allExporters();
  try {
    registro.summaries.push_back(exporta::runExport(exportador, ambiente));
  } catch (const exporta::DatabaseInUse&) {
    // Refused before anything ran: there is nothing to report.
    std::error_code semRelatorio;  // the refusal is the message, not a leftover empty file
    if (!relatorio.empty()) std::filesystem::remove(relatorio, semRelatorio);
    throw;
  } catch (const std::exception& erro) {
    if (const auto* falha = dynamic_cast<const exporta::RunFailed*>(&erro))
      alcancado(falha->summary());
    if (const auto* parada = dynamic_cast<const exporta::RunInterrupted*>(&erro))
      alcancado(parada->summary());
    exporta::recordError(registro, erro);
    terminar();
    throw;
  }
  terminar();
}

void TForm1::btnexportar_fornecedorClick() { executar("fornecedor"); }
void TForm1::btnexportar_clienteClick() { executar("cliente"); }
void TForm1::btnexportar_transportadoraClick() { executar("transportadora"); }
void TForm1::btnexportar_pagarClick() { executar("pagar"); }
void TForm1::btnexportar_produtoClick() { executar("produto"); }
void TForm1::btnexportar_grupoClick() { executar("grupo"); }
void TForm1::btnexportar_it_fiscalClick() { executar("it_fiscal"); }
void TForm1::btnexportar_cfClick() { executar("cf"); }
void TForm1::btnexportar_entradaClick() { executar("entrada"); }
void TForm1::btnexportar_it_compraClick() { executar("it_compra"); }
void TForm1::btnexportar_nf_vendaClick() { executar("nf_venda"); }
void TForm1::btnexportar_it_notaClick() { executar("it_nota"); }

void TForm1::btnsairClick() { close(); }

void TForm1::pararEFechar() {
  fecharAoTerminar_ = true;
  if (!exportando_ || paradaPedidaAqui_) return;
  // The same request a signal makes: the run stops at its next row, what it wrote stays.
  paradaPedidaAqui_ = true;
  exporta::requestStop();
}

void TForm1::pararPorSinal(int) {
  fecharAoTerminar_ = true;
  if (!ocupado_) {
    if (isVisible()) close();  // asked at the start, the request may come twice
    return;
  }
  // A box or dialog of the action under way would wait for a user who asked to stop.
  if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
}

void TForm1::FormClose() { db_.closeSequence(); }

void TForm1::closeEvent(QCloseEvent* event) {
  if (ocupado_) {  // the action under way ends first; a running export is asked to stop
    event->ignore();
    pararEFechar();
    return;
  }
  // A close sequence that fails (the connection is already gone) has nothing left to save: the
  // error is shown and the window closes all the same.
  fechando_ = true;
  acao([this] { FormClose(); });
  fechando_ = false;
  event->accept();
}
