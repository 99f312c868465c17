#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace exporta {

class MemoryBudget;

// A growable byte buffer in anonymous memory pages. Growing moves pages (mremap) instead of
// copying them, and pages past the end are never touched, so a buffer costs what it holds: a
// big load never needs twice its size for a moment. Optionally charged to a memory budget, in
// steps, as it fills.
class PageBuffer {
 public:
  PageBuffer() = default;
  ~PageBuffer();
  PageBuffer(const PageBuffer& other);
  PageBuffer& operator=(const PageBuffer& other);
  PageBuffer(PageBuffer&& other) noexcept;
  PageBuffer& operator=(PageBuffer&& other) noexcept;

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  void append(const void* bytes, std::size_t n) {
    if (n > charged_ - size_) charge(n);  // before the memory is taken
    if (n > capacity_ - size_) grow(n);
    if (n) std::memcpy(data_ + size_, bytes, n);
    size_ += n;
  }
  // New bytes are zero.
  void resize(std::size_t n);
  void clear() { size_ = 0; }
  // Gives back the pages past the end.
  void shrinkToFit();

  // From now on the buffer's growth counts against the budget (nullptr: no budget). Detaching
  // gives back what was charged.
  void setBudget(MemoryBudget* budget);

  void swap(PageBuffer& other) noexcept;

  template <typename T>
  T* as() {
    return reinterpret_cast<T*>(data_);
  }
  template <typename T>
  const T* as() const {
    return reinterpret_cast<const T*>(data_);
  }
  template <typename T>
  void push(const T& value) {
    append(&value, sizeof value);
  }

 private:
  void grow(std::size_t extra);
  void reallocate(std::size_t capacity);
  void charge(std::size_t extra);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  MemoryBudget* budget_ = nullptr;
  std::size_t charged_ = 0;
};

}  // namespace exporta
