#include <QApplication>
#include <clocale>

#include "Unit1.h"
#include "platform/regional/regional_settings.h"
#include "platform/signals/stop_signals.h"
#include "sinais.h"
#include "ubarra_progresso.h"
#include "uglobal.h"

int main(int argc, char* argv[]) {
  QApplication aplicacao(argc, argv);
  QApplication::setApplicationName(titulo_programa());
  if (const QString aviso = instalar_traducoes(); !aviso.isEmpty()) mensagem_atencao(aviso);
  // Qt sets the process locale too; its name goes to the reports, and no value depends on it.
  std::setlocale(LC_ALL, "");
  const exporta::RegionalSettings regional = exporta::RegionalSettings::brazilianOnThisMachine();

  int resultado = 0;
  {
    // Before the window connects, so that the client library's handlers never take over.
    SinaisDeParada sinais;
    TForm1 Form1(regional);
    QObject::connect(&sinais, &SinaisDeParada::parar, &Form1, &TForm1::pararPorSinal);
    Form1.show();
    resultado = QApplication::exec();
  }
  // Ended by a signal: the status says so, as a shell expects.
  if (const int sinal = exporta::stopSignal()) resultado = 128 + sinal;
  // Progress windows left on screen by runs that failed belong to the application.
  Tfrmbarra_progresso::destruir_todas();
  return resultado;
}
