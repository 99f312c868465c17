/*
 * Builds and tracks the window shown while an export runs, and draws its gauge. Each window enters
 * a process-wide list in its constructor and leaves it in its destructor; abertas() and
 * destruir_todas() work from that list, while the global frmbarra_progresso names the current one.
 * Closing or destruir_todas() deletes a window, so each must be created with new.
 */
#include "ubarra_progresso.h"

#include <algorithm>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "uglobal.h"

QPointer<Tfrmbarra_progresso> frmbarra_progresso;

namespace {

QList<Tfrmbarra_progresso*>& vivas() {
  static QList<Tfrmbarra_progresso*> lista;
  return lista;
}

QLabel* rotulo(QWidget* pai, const char* nome, const QString& texto, QRect geometria) {
  auto* label = new QLabel(texto, pai);
  label->setObjectName(QString::fromLatin1(nome));
  label->setGeometry(geometria);
  QPalette paleta = label->palette();
  paleta.setColor(QPalette::WindowText, Qt::white);
  label->setPalette(paleta);
  label->setAttribute(Qt::WA_TranslucentBackground);
  return label;
}

}  // namespace

TGauge::TGauge(QWidget* parent) : QWidget(parent) {}

void TGauge::setMinValue(int valor) {
  min_ = valor;
  // The maximum follows when the new minimum passes it: std::clamp in setProgress() needs min_ <=
  // max_. Setting the minimum to 150 on the default range gives 150..150 and moves the position to
  // 150.
  if (max_ < min_) max_ = min_;
  setProgress(posicao_);
}

void TGauge::setMaxValue(int valor) {
  max_ = valor;
  if (min_ > max_) min_ = max_;
  setProgress(posicao_);
}

void TGauge::setProgress(int valor) {
  const int novo = std::clamp(valor, min_, max_);
  if (novo == posicao_) return;
  posicao_ = novo;
  update();
}

int TGauge::percentDone() const {
  if (max_ == min_) return 0;
  // Widened first, so that a large range cannot overflow int. For 0..3 at 2 this is 200 / 3, cut
  // to 66.
  return static_cast<int>((static_cast<long long>(posicao_) - min_) * 100 /
                          (static_cast<long long>(max_) - min_));
}

void TGauge::paintEvent(QPaintEvent*) {
  QPainter pintor(this);
  const QRect area = rect();
  pintor.fillRect(area, Qt::black);
  const long long amplitude = static_cast<long long>(max_) - min_;
  if (amplitude > 0) {
    // At 50 of 0..100, a gauge 246 pixels wide is filled for 123.
    const int largura =
        static_cast<int>(area.width() * (static_cast<long long>(posicao_) - min_) / amplitude);
    pintor.fillRect(QRect(area.left(), area.top(), largura, area.height()), QColor(0, 0, 128));
  }
  pintor.setPen(Qt::white);
  pintor.drawText(area, Qt::AlignCenter, QStringLiteral("%1%").arg(percentDone()));
}

TShape::TShape(const QColor& cor, QWidget* parent) : QWidget(parent), cor_(cor) {}

void TShape::paintEvent(QPaintEvent*) {
  QPainter pintor(this);
  pintor.fillRect(rect(), cor_);
}

Tfrmbarra_progresso::Tfrmbarra_progresso() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint) {
  instalar_substitutos_de_fonte();
  setObjectName(QStringLiteral("frmbarra_progresso"));
  setWindowTitle(QStringLiteral("Quintara Sistemas..."));
  setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
  setFixedSize(253, 77);
  setAutoFillBackground(true);
  QPalette paleta = palette();
  paleta.setColor(QPalette::Window, Qt::red);
  setPalette(paleta);
  setCursor(Qt::WaitCursor);
  setAttribute(Qt::WA_DeleteOnClose);

  // Created before the labels and the gauge, because Qt stacks later siblings on top. Its size
  // leaves the red background as a border of 3 or 4 pixels.
  Shape1 = new TShape(Qt::blue, this);
  Shape1->setObjectName(QStringLiteral("Shape1"));
  Shape1->setGeometry(3, 4, 246, 69);

  lbaguarde = rotulo(this, "lbaguarde", QStringLiteral("Aguarde..."), QRect(95, 18, 60, 13));
  QFont negrito = lbaguarde->font();
  negrito.setBold(true);
  lbaguarde->setFont(negrito);
  // Sized to its text like Label2 of the main window; lbtexto keeps its fixed size.
  lbaguarde->resize(lbaguarde->size().expandedTo(lbaguarde->sizeHint()));

  lbtexto = rotulo(this, "lbtexto", QString(63, QLatin1Char('-')), QRect(3, 46, 240, 13));
  lbtexto->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

  ggbarra = new TGauge(this);
  ggbarra->setObjectName(QStringLiteral("ggbarra"));
  ggbarra->setGeometry(3, 61, 246, 13);
  ggbarra->hide();

  if (const QScreen* tela = QGuiApplication::primaryScreen())
    move(tela->availableGeometry().center() - rect().center());

  vivas().append(this);
}

Tfrmbarra_progresso::~Tfrmbarra_progresso() { vivas().removeAll(this); }

QList<Tfrmbarra_progresso*> Tfrmbarra_progresso::abertas() { return vivas(); }

void Tfrmbarra_progresso::destruir_todas() {
  // A copy, since each delete runs the destructor, which takes the window out of the live list.
  const QList<Tfrmbarra_progresso*> lista = vivas();
  for (Tfrmbarra_progresso* janela : lista) delete janela;
}

void Tfrmbarra_progresso::closeEvent(QCloseEvent* event) {
  // WA_DeleteOnClose deletes later, from the event loop; until then the QPointer would still name
  // the closed window.
  frmbarra_progresso = nullptr;
  event->accept();  // WA_DeleteOnClose destroys it
}
