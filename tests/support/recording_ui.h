/*
 * Keeps in memory what a run shows, so that a test can inspect it afterwards. beginProgress stores
 * a Window and returns a View that shares it; the view writes its steps and its end into that
 * record, which stays readable after the run has dropped the view.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "export/run/ui.h"

namespace exporta::testing {

// Records what a run shows: every progress window with its steps, and every warning.
class RecordingUi : public Ui {
 public:
  struct Step {
    int position;
    std::string message;
  };
  struct Window {
    std::string message;
    int maximum = 0;
    std::vector<Step> steps;
    bool finished = false;
    // Kept apart from finished, so a window dropped without finish(), as when an exception unwinds
    // the run, can be told from a completed one.
    bool destroyed = false;
  };

  std::unique_ptr<ProgressView> beginProgress(std::string_view message, int maximum) override {
    windows.push_back(
        std::make_shared<Window>(Window{std::string(message), maximum, {}, false, false}));
    return std::make_unique<View>(windows.back());
  }
  void warning(std::string_view message) override { warnings.emplace_back(message); }

  std::vector<std::shared_ptr<Window>> windows;
  std::vector<std::string> warnings;

 private:
  class View : public ProgressView {
   public:
    explicit View(std::shared_ptr<Window> w) : w_(std::move(w)) {}
    ~View() override { w_->destroyed = true; }
    void step(int position, std::string_view message) override {
      w_->steps.push_back({position, std::string(message)});
    }
    void finish() override { w_->finished = true; }

   private:
    std::shared_ptr<Window> w_;
  };
};

}  // namespace exporta::testing
