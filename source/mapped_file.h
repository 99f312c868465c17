#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace exporta {

// A whole file mapped read-only into memory: the readers see its bytes without a copy.
class MappedFile {
 public:
  // Throws LoadError naming the file when it is missing or cannot be read.
  explicit MappedFile(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace exporta
