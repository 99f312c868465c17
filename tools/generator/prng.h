#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace exporta::tools {

// splitmix64: the same numbers on every compiler and standard library, so a seed always gives
// the same files (std::uniform_*_distribution may differ between library versions).
class Prng {
 public:
  explicit Prng(std::uint64_t seed) : state_(seed) {}

  // Prng(state()) draws the same numbers as this one from here on.
  std::uint64_t state() const { return state_; }

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // A whole number from lo to hi, both included. The modulo bias is irrelevant here.
  std::int64_t between(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(hi - lo + 1));
  }

  // True in about percent of the calls.
  bool chance(int percent) { return between(0, 99) < percent; }
  bool perMille(int n) { return between(0, 999) < n; }

  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(between(0, static_cast<std::int64_t>(items.size()) - 1))];
  }

  // An index drawn by weight: weights {70, 20, 10} gives 0 in about 70% of the calls.
  std::size_t weighted(const std::vector<int>& weights) {
    int total = 0;
    for (int w : weights) total += w;
    auto r = between(0, total - 1);
    for (std::size_t i = 0; i < weights.size(); ++i) {
      if (r < weights[i]) return i;
      r -= weights[i];
    }
    return weights.size() - 1;
  }

 private:
  std::uint64_t state_;
};

// A stream of its own for each file, so that a change in one file's draws leaves the others as
// they were.
inline std::uint64_t streamSeed(std::uint64_t seed, std::uint64_t stream) {
  Prng mix(seed ^ (stream * 0xD1B54A32D192ED03ull));
  mix.next();
  return mix.next();
}

}  // namespace exporta::tools
