/*
 * Gathers text in a buffer and hands it to file descriptor 1 once it reaches 64 KiB or a flush
 * asks for it. A write that fails for good sets closed_, after which new text is dropped.
 */
#include "cli/output.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/signals/stop_signals.h"
#include "platform/system_errors/system_error_text.h"

namespace exporta::cli {

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 16;

}  // namespace

void StandardOutput::write(std::string_view text) {
  if (closed_) return;
  buffer_.append(text);
  if (buffer_.size() >= kBufferSize) flush();
}

void StandardOutput::line(std::string_view text) {
  write(text);
  write("\n");
  flush();
}

void StandardOutput::flush() {
  std::string_view rest = buffer_;
  while (!rest.empty() && !closed_) {
    // The system may take fewer bytes than asked: if it takes 65536 of 70000, the other 4464 go
    // round again.
    const ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (n >= 0) {
      rest.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    // Saved first, as the calls below may change errno.
    const int error = errno;
    if (error == EPIPE) takeBrokenPipe();
    if (error == EPIPE && stopSignal() == SIGPIPE) {
      closed_ = true;
      break;
    }
    buffer_.clear();
    closed_ = true;  // what follows would fail the same way
    throw OutputError("Não foi possível escrever na saída padrão: " + systemErrorText(error) + ".");
  }
  buffer_.clear();
}

}  // namespace exporta::cli
