#include <QApplication>
#include <clocale>

#include "Unit1.h"
#include "platform/regional/regional_settings.h"
#include "ubarra_progresso.h"
#include "uglobal.h"

int main(int argc, char* argv[]) {
  QApplication aplicacao(argc, argv);
  QApplication::setApplicationName(titulo_programa());
  // Qt sets the process locale too; read the regional settings once, from the user's locale.
  std::setlocale(LC_ALL, "");
  const exporta::RegionalSettings regional = exporta::RegionalSettings::fromLocale();

  int resultado = 0;
  {
    TForm1 Form1(regional);
    Form1.show();
    resultado = QApplication::exec();
  }
  // Progress windows left on screen by runs that failed belong to the application.
  Tfrmbarra_progresso::destruir_todas();
  return resultado;
}
