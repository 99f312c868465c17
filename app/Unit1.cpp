#include "Unit1.h"

#include "platform/firebird/database_path.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "export/convert.h"
#include "export/run_frame.h"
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

}  // namespace

std::string TForm1::defaultDatabase() { return exporta::defaultDatabasePath(); }

TForm1::TForm1(const exporta::RegionalSettings& regional, std::string databasePath, QWidget* parent)
    : QWidget(parent),
      ui(std::make_unique<Ui::TForm1>()),
      regional_(regional),
      db_(regional_, databasePath),
      janelaUi_([this] { atualizarGrid(); }),
      pastaExcel_(exporta::defaultExcelFolder()) {
  instalar_substitutos_de_fonte();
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
    // Only a signal stops a run, and the window closes right after: no box to wait for.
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
      opd_->setNameFilters({QStringLiteral("Planilhas (*.xlsx *.XLSX)"),
                            QStringLiteral("Tabelas dBase (*.dbf *.DBF)"),
                            QStringLiteral("Todos os arquivos (*)")});
      QString pastaInicial = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
      if (!QFileInfo(pastaInicial).isDir()) pastaInicial = QDir::homePath();
      opd_->setDirectory(pastaInicial);
    }
    if (opd_->exec() == QDialog::Accepted && !opd_->selectedFiles().isEmpty())
      ultimoArquivo_ = opd_->selectedFiles().constFirst();
    // After a cancel the earlier choice loads again; with none, the empty name fails to load.
    exporta::carregar_dados_grid(grid_, nome_arquivo(ultimoArquivo_), regional_);
    atualizarGrid();
    if (!db_.isConnected()) db_.ensureConnected();
  });
}

void TForm1::btnconectar_base_novaClick() {
  acao([this] {
    if (!exporta::fb::databaseMayExist(nome_arquivo(ui->edtdiretorio_base_nova->text()))) {
      mensagem_atencao(
          QStringLiteral("O Sistema não Conseguiu Localizar a Base de Dados Nova. Verifique..."));
      ui->edtdiretorio_base_nova->setFocus();
      return;
    }
    const auto porta = exporta::tryParseInt(ui->edtporta_base_nova->text().toStdString());
    if (!porta) {
      mensagem_atencao(
          QStringLiteral("Porta de Comunicação da Base de Dados Nova Inválida. Verifique..."));
      ui->edtporta_base_nova->setFocus();
      return;
    }
    if (*porta <= 0) {
      mensagem_atencao(
          QStringLiteral("Porta de Comunicação da Base de Dados Nova não Informada. Verifique..."));
      ui->edtporta_base_nova->setFocus();
      return;
    }
    // The port is only checked: the path alone names the database.
    try {
      if (db_.isConnected()) db_.close();
      db_.setDatabaseName(nome_arquivo(ui->edtdiretorio_base_nova->text()));
      db_.open();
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

void TForm1::rodar(const exporta::Exporter& exportador) {
  exporta::RunEnvironment ambiente{db_,       grid_,       regional_,
                                   janelaUi_, pastaExcel_, &exporta::stopRequest()};
  try {
    exporta::runExport(exportador, ambiente);
  } catch (...) {
    atualizarGrid();  // the run may have loaded its file before it stopped
    throw;
  }
  atualizarGrid();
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

void TForm1::btnsairClick() {
  if (ocupado_) return;
  close();
}

void TForm1::pararPorSinal(int) {
  fecharAoTerminar_ = true;
  if (!ocupado_) {
    close();
    return;
  }
  // A box or dialog of the action under way would wait for a user who asked to stop.
  if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
}

void TForm1::FormClose() { db_.closeSequence(); }

void TForm1::closeEvent(QCloseEvent* event) {
  if (ocupado_) {  // a running export must finish first
    event->ignore();
    return;
  }
  // A close sequence that fails (the connection is already gone) has nothing left to save: the
  // error is shown and the window closes all the same.
  fechando_ = true;
  acao([this] { FormClose(); });
  fechando_ = false;
  event->accept();
}
