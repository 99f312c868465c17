#include <unistd.h>

#include <QApplication>
#include <clocale>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>

#include "Unit1.h"
#include "ajuda.h"
#include "platform/firebird/lock_folder.h"
#include "platform/paths/program_paths.h"
#include "platform/regional/regional_settings.h"
#include "platform/signals/stop_signals.h"
#include "sinais.h"
#include "ubarra_progresso.h"
#include "uglobal.h"

namespace {

int executar(int argc, char* argv[]) {
  if (const std::optional<int> status = responder_ajuda(argc, argv, std::cout)) return *status;
  // Before the client library starts: it takes its lock folder once.
  exporta::fb::useOwnLockFolderWhenShutOut();
  QApplication aplicacao(argc, argv);
  QApplication::setApplicationName(titulo_programa());
  SinaisDeParada sinais;
  // A signal while the warning below waits: its box goes, and the window that follows closes.
  QObject::connect(&sinais, &SinaisDeParada::parar, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  if (const QString aviso = instalar_traducoes(); !aviso.isEmpty()) mensagem_atencao(aviso);
  // The user's work folder is made before the window looks into it.
  try {
    exporta::prepareWorkFolder(exporta::workFolder());
  } catch (const std::exception& e) {
    mostrar_erro(QString::fromUtf8(e.what()));
    return 1;
  }
  // Qt sets the process locale too; its name goes to the reports, and no value depends on it.
  std::setlocale(LC_ALL, "");
  const exporta::RegionalSettings regional = exporta::RegionalSettings::brazilianOnThisMachine();

  int resultado = 0;
  {
    TForm1 Form1(regional);
    QObject::connect(&sinais, &SinaisDeParada::parar, &Form1, &TForm1::pararPorSinal);
    // One that came before, while it connected included.
    if (const int sinal = exporta::stopSignal())
      QMetaObject::invokeMethod(
          &Form1, [&Form1, sinal] { Form1.pararPorSinal(sinal); }, Qt::QueuedConnection);
    Form1.show();
    resultado = QApplication::exec();
  }
  // Ended by a signal: the status says so, as a shell expects.
  if (const int sinal = exporta::stopSignal()) resultado = 128 + sinal;
  // Progress windows left on screen by runs that failed belong to the application.
  Tfrmbarra_progresso::destruir_todas();
  return resultado;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Before Qt or the database client start a thread: each one inherits the stop signals held,
  // and one thread of their own takes them.
  exporta::catchStopSignals();
  const int resultado = executar(argc, argv);
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // A connection a stop left behind may still wait on its server: the client library's exit
  // handlers would wait with it.
  _exit(resultado);
}
