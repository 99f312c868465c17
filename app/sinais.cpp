/*
 * Carries stop requests from the signal handler to the event loop: bytes in the pipe wake the
 * notifier, and ler() drains them and emits parar() once.
 */
#include "sinais.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <system_error>

#include "platform/signals/stop_signals.h"

SinaisDeParada::SinaisDeParada(QObject* parent) : QObject(parent) {
  // Non-blocking, so that ler() can read until the pipe is empty without stalling the loop.
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::system_error(errno, std::generic_category(), "pipe2");
  notificador_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
  connect(notificador_, &QSocketNotifier::activated, this, &SinaisDeParada::ler);
  exporta::notifyStopRequests(pipe_[1]);
  exporta::catchStopSignals();
}

SinaisDeParada::~SinaisDeParada() {
  exporta::notifyStopRequests(-1);
  close(pipe_[0]);
  close(pipe_[1]);
}

void SinaisDeParada::ler() {
  unsigned char sinal = 0;
  bool recebido = false;
  while (read(pipe_[0], &sinal, 1) == 1) recebido = true;
  if (recebido) emit parar(sinal);
}
