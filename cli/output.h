#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace exporta::cli {

// A write to the standard output that failed: the message gives the system's reason.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The standard output, every write checked: a full disk, /dev/full or a closed file is an
// OutputError, never a cut file with status 0. A pipe whose reader went away while SIGPIPE asks
// the run to stop is not an error of its own: the run ends at its next row boundary as for the
// other signals, and nothing more is written there.
class StandardOutput {
 public:
  StandardOutput() = default;
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  // Kept until flush() or until the buffer fills.
  void write(std::string_view text);
  // A whole line, on its way at once: the lines of a run show as they come.
  void line(std::string_view text);
  void flush();
  bool closed() const { return closed_; }

 private:
  std::string buffer_;
  bool closed_ = false;
};

}  // namespace exporta::cli
