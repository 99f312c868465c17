// Texts cut to their column's width as the datasets take them: how many an export's rows kept,
// and the first few with their places.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "export/run/run_error.h"
#include "export/target/dataset.h"

namespace exporta {

// One text cut: the cell it came from and the field that took it.
struct TextCut {
  ErrorPlace place;
  std::size_t length = 0;  // the text's characters
  int width = 0;           // the column's
};

// "arquivo 'ESTOQUE.DBF', registro 12, coluna 3 (DESCRICAO), campo PRODUTO.DESCRICAO: 255
// caracteres cortados em 80"
std::string textCutText(const TextCut& cut);

// A row's cuts go with the row: kept when it is, dropped when it is undone.
class TextCuts : public TextCutSink {
 public:
  static constexpr std::size_t kPlacesKept = 5;
  using Place = std::function<ErrorPlace(const Field&)>;
  explicit TextCuts(Place place) : place_(std::move(place)) {}

  void textCut(const Field& field, std::size_t length) override;
  void keepRow() {
    kept_ += pending_;
    pending_ = 0;
    keptPlaces_ = places_.size();
  }
  void dropRow() {
    pending_ = 0;
    places_.resize(keptPlaces_);
  }

  int count() const { return kept_; }
  std::vector<TextCut> places() const {
    return {places_.begin(), places_.begin() + static_cast<std::ptrdiff_t>(keptPlaces_)};
  }

 private:
  Place place_;
  int kept_ = 0;
  int pending_ = 0;
  std::vector<TextCut> places_;
  std::size_t keptPlaces_ = 0;
};

}  // namespace exporta
