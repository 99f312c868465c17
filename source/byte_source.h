#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace exporta {

// The bytes of a file a reader works on, read at any offset. Reading never maps the file, so a
// file that another program shrinks meanwhile is an error, not a crash.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The name that messages give.
  virtual const std::string& name() const = 0;
  // The size the file had when it was opened; readers trust it for their bounds.
  virtual std::uint64_t size() const = 0;
  // Copies min(n, size() - offset) bytes (none past the end) and returns that count. Throws a
  // LoadError when the file no longer holds bytes that size() promised.
  virtual std::size_t read(std::uint64_t offset, char* out, std::size_t n) = 0;
  // After the last read: throws a LoadError ("mudou durante a leitura") when the bytes may not
  // all be the ones that were there at the open, so that no mix of old and new passes for a
  // table. Bytes in memory never change.
  virtual void checkUnchanged() const {}
};

// Bytes already in memory (tests, fuzzing).
class MemorySource : public ByteSource {
 public:
  MemorySource(std::string_view bytes, std::string name) : bytes_(bytes), name_(std::move(name)) {}
  const std::string& name() const override { return name_; }
  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t read(std::uint64_t offset, char* out, std::size_t n) override;

 private:
  std::string_view bytes_;
  std::string name_;
};

// A regular file on disk. Anything else (a folder, a pipe, a device) is refused at once, before
// a read could wait on it forever.
class FileSource : public ByteSource {
 public:
  // Throws a LoadError naming the file when it is missing, not a regular file or unreadable.
  explicit FileSource(const std::string& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  const std::string& name() const override { return path_; }
  std::uint64_t size() const override { return size_; }
  std::size_t read(std::uint64_t offset, char* out, std::size_t n) override;
  // The file as it is now against the file at the open: its size, its modification and change
  // times, and that its name still leads to it. A change within one tick of the system's file
  // clock that keeps the size is beyond what the file tells.
  void checkUnchanged() const override;

  // What tells one state of a file from another.
  struct Version {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0;
    std::int64_t modified[2] = {}, changed[2] = {};  // seconds, nanoseconds
    friend bool operator==(const Version&, const Version&) = default;
  };

 private:
  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  Version opened_;
};

// Sequential or nearby reads through a window of the source, so that small reads are not one
// system call each.
class WindowReader {
 public:
  explicit WindowReader(ByteSource& source, std::size_t window = std::size_t{1} << 16)
      : source_(source), window_(window) {}

  // Up to n bytes from offset (fewer at the end of the source). Valid until the next call.
  std::string_view view(std::uint64_t offset, std::size_t n);
  ByteSource& source() { return source_; }

 private:
  ByteSource& source_;
  std::size_t window_;
  std::string buffer_;
  std::uint64_t start_ = 0;
};

}  // namespace exporta
