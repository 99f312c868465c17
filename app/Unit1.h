#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export/target/target_database.h"
#include "janela_ui.h"
#include "platform/regional/regional_settings.h"
#include "source/grid.h"

namespace exporta {
struct Exporter;
}

namespace Ui {
class TForm1;
}

class ModeloGrid;
class QFileDialog;

// The main window: the source grid, the target database group, the twelve export buttons.
// It owns the grid, the target database (connection, transaction, datasets) and the last file
// chosen in the load dialog for the whole life of the program.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(const exporta::RegionalSettings& regional,
                  std::string databasePath = defaultDatabase(), QWidget* parent = nullptr);
  ~TForm1() override;

  static std::string defaultDatabase();

  exporta::TargetDatabase& database() { return db_; }
  const exporta::Grid& grid() const { return grid_; }
  ModeloGrid* modeloGrid() const { return modelo_; }
  // The folder of the legacy files; "excel" in the work folder unless told otherwise.
  void setExcelFolder(std::string pasta) { pastaExcel_ = std::move(pasta); }
  // Where each export leaves its report; "relatorios" in the work folder unless told otherwise.
  void setReportFolder(std::string pasta) { pastaRelatorios_ = std::move(pasta); }
  // True while an action runs; clicks are then refused. "Sair" and the close box stop a running
  // export at its next row instead, and the window closes after it.
  bool ocupado() const { return ocupado_; }

  // One export run, shared by the twelve export buttons.
  void executar(std::string_view nome);
  void executar(const exporta::Exporter& exportador);

 public slots:
  void btncarregarClick();
  void btnconectar_base_novaClick();
  void btnexportar_fornecedorClick();
  void btnexportar_clienteClick();
  void btnexportar_transportadoraClick();
  void btnexportar_pagarClick();
  void btnexportar_produtoClick();
  void btnexportar_grupoClick();
  void btnexportar_it_fiscalClick();
  void btnexportar_cfClick();
  void btnexportar_entradaClick();
  void btnexportar_it_compraClick();
  void btnexportar_nf_vendaClick();
  void btnexportar_it_notaClick();
  void btnsairClick();
  // SIGINT, SIGTERM, SIGHUP: the close sequence as "Sair" gives it; during a run the run stops at
  // its next row (it sees the request itself) and the window closes after it.
  void pararPorSinal(int sinal);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // The close sequence: whatever is not committed is rolled back, the connection closes.
  void FormClose();
  void procurarBaseDeDados();
  // The checks of "Conectar" and the connect to the path box's database; false, with the user
  // told why, when a check or the connect failed.
  bool conectarPelaCaixa();
  // The database the boxes name: the path box's, on the port box's port when it is a server's
  // path without a port of its own.
  std::string nomeDaBase() const;
  // The database the path box shows, connected to first (without the "Conectado" box) when the
  // connection holds another; false when that failed: nothing may run then.
  bool baseDaCaixa();
  void rodar(const exporta::Exporter& exportador);
  // The warnings of the export before it empties anything, and the user's answer to
  // "Continuar assim?"; true with none. avisados gets the warnings the user went on with.
  bool seguirApesarDosAvisos(const exporta::Exporter& exportador,
                             std::vector<std::string>& avisados);
  // The run itself with its report and the button's tooltip, however it ends; the warnings
  // already answered are not shown again.
  void rodarComRelatorio(const exporta::Exporter& exportador, std::vector<std::string> avisados);
  void pararEFechar();
  void ligarBotoes(bool ligados);
  void atualizarGrid();
  void pintarBotaoConectar(const QColor& cor);
  // Which folder the legacy files, the default database and the reports are in, and why.
  void mostrarPastaDeTrabalho();
  // Runs a handler: refuses it while another action runs, and shows an error that ends it in
  // the standard error box.
  template <class Acao>
  void acao(Acao&& corpo);

  std::unique_ptr<Ui::TForm1> ui;
  exporta::RegionalSettings regional_;
  exporta::Grid grid_;
  exporta::TargetDatabase db_;
  JanelaUi janelaUi_;
  ModeloGrid* modelo_ = nullptr;
  QFileDialog* opd_ = nullptr;
  QString ultimoArquivo_;
  std::string pastaExcel_;
  std::string pastaRelatorios_;
  bool ocupado_ = false;
  bool exportando_ = false;
  bool paradaPedidaAqui_ = false;  // "Sair" or the close box stopped the run, not a signal
  bool fecharAoTerminar_ = false;
  bool fechando_ = false;
};
