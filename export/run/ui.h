#pragma once

#include <memory>
#include <string_view>

namespace exporta {

// The progress window of one run, as the front end shows it. Destroying this object without
// finish() (a run that ended by an error) leaves the window on screen until the program ends.
class ProgressView {
 public:
  virtual ~ProgressView() = default;
  // Gauge to position; label to message; repaint; let pending events through; the window
  // also pauses 10 ms here (the command line does not).
  virtual void step(int position, std::string_view message) = 0;
  // Hide and destroy. A run that ends by an error never calls it: the window stays on screen.
  virtual void finish() = 0;
};

// What the core needs from a front end (the window or exporta-cli).
class Ui {
 public:
  virtual ~Ui() = default;
  // Create and show a progress window with the message, gauge 0..maximum at 0.
  virtual std::unique_ptr<ProgressView> beginProgress(std::string_view message, int maximum) = 0;
  // The modal warning box; returns when the user presses OK.
  virtual void warning(std::string_view message) = 0;
  // A run's warning with its place (the file, the record, the value): the box shows the
  // message as it is; a front end that prints may add the place.
  virtual void placedWarning(std::string_view message, std::string_view place) {
    (void)place;
    warning(message);
  }
};

}  // namespace exporta
