/*
 * Manages a byte buffer directly on mmap and mremap, with its growth charged to an optional
 * MemoryBudget. Appending first makes sure that charged_ covers the new size, then that capacity_
 * does, and only then writes. Both stay at or above size_, which keeps the subtractions in those
 * tests from wrapping. Without a budget charged_ becomes SIZE_MAX, so the charge test stops
 * firing.
 */
#include "source/page_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <utility>

#include "source/load_limits.h"

namespace exporta {

namespace {

std::size_t pageSize() {
  static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// With 4096-byte pages 5000 becomes 8192, while 8192 stays as it is.
std::size_t roundToPages(std::size_t n) {
  const std::size_t page = pageSize();
  if (n > SIZE_MAX - page) throw std::bad_alloc();
  return (n + page - 1) / page * page;
}

// Charges are taken in steps so that appending stays a comparison.
constexpr std::size_t kChargeStep = std::size_t{1} << 16;

}  // namespace

// Gives the charge back to the budget, which therefore must outlive the buffer or be detached
// earlier.
PageBuffer::~PageBuffer() {
  setBudget(nullptr);
  if (data_) ::munmap(data_, capacity_);
}

// The copy starts without a budget: neither the pointer nor the charge is taken over.
PageBuffer::PageBuffer(const PageBuffer& other) { append(other.data_, other.size_); }

PageBuffer& PageBuffer::operator=(const PageBuffer& other) {
  if (this != &other) {
    clear();
    append(other.data_, other.size_);
  }
  return *this;
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept { swap(other); }

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  // The old contents end up in moved, whose destructor unmaps them and releases their charge.
  PageBuffer moved(std::move(other));
  swap(moved);
  return *this;
}

void PageBuffer::swap(PageBuffer& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  std::swap(capacity_, other.capacity_);
  std::swap(budget_, other.budget_);
  std::swap(charged_, other.charged_);
}

void PageBuffer::reallocate(std::size_t capacity) {
  void* p;
  if (!data_) {
    p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  } else {
    // The block may move, so pointers from data() or as() do not survive growth. On failure the
    // old mapping is still in place.
    p = ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
  }
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(p);
  capacity_ = capacity;
}

void PageBuffer::grow(std::size_t extra) {
  if (extra > SIZE_MAX - size_) throw std::bad_alloc();
  const std::size_t needed = size_ + extra;
  // Doubling costs nothing resident: pages past the end are never touched.
  const std::size_t doubled = capacity_ > SIZE_MAX / 2 ? SIZE_MAX : capacity_ * 2;
  reallocate(roundToPages(std::max({needed, doubled, std::size_t{16384}})));
}

void PageBuffer::resize(std::size_t n) {
  if (n > size_) {
    if (n - size_ > charged_ - size_) charge(n - size_);
    if (n - size_ > capacity_ - size_) grow(n - size_);
    // Needed because clear() or a smaller resize leaves old bytes behind.
    std::memset(data_ + size_, 0, n - size_);
  }
  size_ = n;
}

void PageBuffer::shrinkToFit() {
  if (!data_) return;
  // mremap cannot shrink to zero bytes, so an empty buffer is unmapped.
  if (size_ == 0) {
    ::munmap(data_, capacity_);
    data_ = nullptr;
    capacity_ = 0;
    return;
  }
  const std::size_t capacity = roundToPages(size_);
  if (capacity < capacity_) reallocate(capacity);
}

void PageBuffer::charge(std::size_t extra) {
  if (!budget_) {
    charged_ = SIZE_MAX;  // nothing to charge: never come here again
    return;
  }
  if (extra > SIZE_MAX - kChargeStep - size_) throw std::bad_alloc();
  // Appending 100 bytes to an empty buffer charges 65636, so later small appends need no call.
  // charged_ changes after the budget has agreed, so a refusal leaves the buffer as it was.
  const std::size_t target = size_ + extra + kChargeStep;
  budget_->charge(target - charged_);
  charged_ = target;
}

void PageBuffer::setBudget(MemoryBudget* budget) {
  if (budget_) budget_->release(charged_);
  budget_ = budget;
  charged_ = 0;
  if (!budget_)
    charged_ = SIZE_MAX;
  else if (size_ > 0)
    charge(0);
}

}  // namespace exporta
