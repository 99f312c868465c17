#pragma once

#include <QObject>

class QSocketNotifier;

// SIGINT, SIGTERM and SIGHUP as a Qt signal of the event loop. The handler only records the
// request (a running export sees it at its next row) and writes a byte into a pipe; the loop
// reads it here. A second signal ends the program at once.
class SinaisDeParada : public QObject {
  Q_OBJECT

 public:
  explicit SinaisDeParada(QObject* parent = nullptr);
  ~SinaisDeParada() override;

 signals:
  void parar(int sinal);

 private:
  void ler();

  int pipe_[2] = {-1, -1};
  QSocketNotifier* notificador_ = nullptr;
};
