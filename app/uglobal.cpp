#include "uglobal.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <iostream>
#include <memory>

#include "export/run/error_text.h"
#include "platform/signals/stop_signals.h"

namespace {

void caixa_modal(QMessageBox::Icon icone, const QString& titulo, const QString& texto,
                 const QString& detalhes = {}) {
  // Once a signal asked the program to stop, nobody may be there to press OK: the text goes to
  // stderr and the program goes on to its end.
  if (exporta::stopSignal() != 0) {
    std::cerr << texto.toStdString();
    if (!detalhes.isEmpty()) std::cerr << " (" << detalhes.toStdString() << ")";
    std::cerr << std::endl;
    return;
  }
  QMessageBox caixa(icone, titulo, texto, QMessageBox::Ok);
  if (!detalhes.isEmpty()) caixa.setDetailedText(detalhes);
  caixa.setWindowModality(Qt::ApplicationModal);
  caixa.setDefaultButton(QMessageBox::Ok);
  caixa.exec();
}

}  // namespace

QString titulo_programa() { return QStringLiteral("exporta"); }

void mensagem_atencao(const QString& mensagem) {
  caixa_modal(QMessageBox::Warning, QStringLiteral(" A T E N \u00c7 \u00c3 O    ! ! !"), mensagem);
}

bool pergunta_atencao(const QString& mensagem) {
  QMessageBox caixa(QMessageBox::Warning, QStringLiteral(" A T E N \u00c7 \u00c3 O    ! ! !"),
                    mensagem);
  // Named here, not by the translations: the answer must read the same on any machine.
  QPushButton* sim = caixa.addButton(QStringLiteral("Sim"), QMessageBox::YesRole);
  QPushButton* nao = caixa.addButton(QStringLiteral("Não"), QMessageBox::NoRole);
  // Enter and Escape both give "Não", so a true result needs an explicit "Sim".
  caixa.setDefaultButton(nao);
  caixa.setEscapeButton(nao);
  caixa.setWindowModality(Qt::ApplicationModal);
  caixa.exec();
  return caixa.clickedButton() == sim;
}

QString texto_erro(const QString& mensagem) {
  // Passes through std::string as UTF-8, so accents survive the round trip.
  return QString::fromStdString(exporta::errorBoxText(mensagem.toStdString()));
}

void mostrar_erro(const QString& mensagem, const QString& local) {
  // The place becomes the box's detailed text, or follows the message in parentheses on stderr.
  caixa_modal(QMessageBox::Critical, titulo_programa(), texto_erro(mensagem), local);
}

void mostrar_mensagem(const QString& mensagem) {
  caixa_modal(QMessageBox::NoIcon, titulo_programa(), mensagem);
}

QString instalar_traducoes() {
  static QTranslator* qt = nullptr;
  // Set only after a load succeeds, so a call that failed can be repeated.
  if (qt) return {};
  const QString pasta = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // Parented to qApp, so the application object must exist by now. On a failed load the unique_ptr
  // deletes the translator; after release() the application owns it.
  auto traducao = std::make_unique<QTranslator>(qApp);
  if (!traducao->load(QStringLiteral("qtbase_pt_BR"), pasta))
    return QStringLiteral(
               "As traduções do Qt para o português (qtbase_pt_BR.qm) não foram "
               "encontradas em '%1': os botões e diálogos padrão aparecerão em "
               "inglês. Instale o pacote qt6-translations-l10n.")
        .arg(pasta);
  qt = traducao.release();
  QCoreApplication::installTranslator(qt);
  return {};
}

void instalar_substitutos_de_fonte() {
  // The initialiser of a local static runs once, however many progress windows are built.
  static const bool feito = [] {
    // Narrow faces first: the captions were laid out for an 8 point bitmap font.
    QFont::insertSubstitutions(
        QStringLiteral("MS Sans Serif"),
        {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
         QStringLiteral("Arial"), QStringLiteral("DejaVu Sans Condensed"),
         QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(
        QStringLiteral("Segoe UI"),
        {QStringLiteral("Noto Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
         QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
    return true;
  }();
  (void)feito;
}
