#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

// A horizontal gauge with the percentage done written in it.
class TGauge : public QWidget {
  Q_OBJECT

 public:
  explicit TGauge(QWidget* parent = nullptr);

  int minValue() const { return min_; }
  int maxValue() const { return max_; }
  int progress() const { return posicao_; }
  void setMinValue(int valor);
  void setMaxValue(int valor);
  // Kept within min..max.
  void setProgress(int valor);
  // (progress - min) * 100 / (max - min), truncated; 0 when max equals min.
  int percentDone() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int min_ = 0;
  int max_ = 100;
  int posicao_ = 0;
};

// A filled rectangle.
class TShape : public QWidget {
  Q_OBJECT

 public:
  TShape(const QColor& cor, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor cor_;
};

// The small frameless window that an export run shows while it writes. It belongs to the
// application, not to the main window: a run that ends by an error leaves it on screen until
// the main window has shown the error.
class Tfrmbarra_progresso : public QWidget {
  Q_OBJECT

 public:
  Tfrmbarra_progresso();
  ~Tfrmbarra_progresso() override;

  TShape* Shape1;
  QLabel* lbaguarde;
  QLabel* lbtexto;
  TGauge* ggbarra;

  // The windows still alive; any left at program end are destroyed.
  static QList<Tfrmbarra_progresso*> abertas();
  static void destruir_todas();

 protected:
  // FormClose: a window closed by the system destroys itself and is no longer the current one.
  void closeEvent(QCloseEvent* event) override;
};

// The progress window of the current run, if any.
extern QPointer<Tfrmbarra_progresso> frmbarra_progresso;
