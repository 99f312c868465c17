/*
 * Gives readers bounded access to bytes at any offset, from memory or from a regular file.
 * FileSource fixes the size and version at the open, bounds its reads by that size, and compares
 * the version again in checkUnchanged, which belongs after the last read. WindowReader sits on top
 * of either source and serves small views from one buffer. System failures become LoadError
 * messages that name the file.
 */
#include "source/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "source/loader.h"

namespace exporta {

namespace {

// Takes the errno value as an argument, so it must be read right after the failed call. ENOTDIR
// means that a part of the path that should be a folder is not one, which for the user is also a
// missing file.
[[noreturn]] void fail(const std::string& path, int error) {
  if (error == ENOENT || error == ENOTDIR)
    throw LoadError("O arquivo '" + path + "' não foi encontrado.");
  if (error == EACCES || error == EPERM)
    throw LoadError("Sem permissão para ler o arquivo '" + path + "'.");
  throw LoadError("Não foi possível ler o arquivo '" + path + "': " + std::strerror(error) + ".");
}

void requireRegular(const std::string& path, const struct stat& info) {
  if (S_ISREG(info.st_mode)) return;
  if (S_ISDIR(info.st_mode)) throw LoadError("'" + path + "' é uma pasta, não um arquivo.");
  throw LoadError("'" + path +
                  "' não é um arquivo comum (é um pipe, um soquete ou um dispositivo) e não pode "
                  "ser lido.");
}

// The change time is included because a program can set the modification time back after writing,
// while the system itself stamps the change time.
FileSource::Version versionOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev),
          static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::int64_t>(info.st_size),
          {info.st_mtim.tv_sec, info.st_mtim.tv_nsec},
          {info.st_ctim.tv_sec, info.st_ctim.tv_nsec}};
}

[[noreturn]] void changed(const std::string& path) {
  throw LoadError("O arquivo '" + path + "' mudou durante a leitura.");
}

}  // namespace

std::size_t MemorySource::read(std::uint64_t offset, char* out, std::size_t n) {
  // Also keeps the unsigned subtraction below from wrapping around.
  if (offset >= bytes_.size()) return 0;
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes_.size() - offset));
  std::memcpy(out, bytes_.data() + offset, count);
  return count;
}

FileSource::FileSource(const std::string& path) : path_(path) {
  struct stat info {};
  // This check looks at the name, so that a pipe or device is not even opened; the fstat below
  // looks at what was really opened, which may be another file by then.
  if (::stat(path.c_str(), &info) != 0) fail(path, errno);
  requireRegular(path, info);
  // Non-blocking: should the name turn into a pipe between the check and the open, the open
  // still returns at once and the check below refuses it.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) fail(path, errno);
  // The destructor does not run for an object whose constructor throws, so the descriptor has to
  // be closed here.
  try {
    if (::fstat(fd_, &info) != 0) fail(path, errno);
    requireRegular(path, info);
  } catch (...) {
    ::close(fd_);
    fd_ = -1;
    throw;
  }
  size_ = static_cast<std::uint64_t>(info.st_size);
  opened_ = versionOf(info);
}

void FileSource::checkUnchanged() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) fail(path_, errno);
  // The descriptor still leads to the file that was opened even after a rename or removal, so this
  // finds changes in place and the stat below finds a replaced name.
  if (!(versionOf(info) == opened_)) changed(path_);
  // Another file put in its place (saved under a temporary name, then renamed) or the file
  // removed: what was read is no longer what the name holds.
  if (::stat(path_.c_str(), &info) != 0) {
    if (errno == ENOENT) changed(path_);
    fail(path_, errno);
  }
  if (static_cast<std::uint64_t>(info.st_ino) != opened_.inode ||
      static_cast<std::uint64_t>(info.st_dev) != opened_.device)
    changed(path_);
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t FileSource::read(std::uint64_t offset, char* out, std::size_t n) {
  if (offset >= size_) return 0;
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
  std::size_t done = 0;
  while (done < wanted) {
    // pread may return fewer bytes than asked, hence the loop, and it leaves the descriptor's file
    // position alone.
    const ssize_t got = ::pread(fd_, out + done, wanted - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(path_, errno);
    }
    // wanted stays within the size at the open, so an end of file here means that the file has
    // shrunk.
    if (got == 0) changed(path_);
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::string_view WindowReader::view(std::uint64_t offset, std::size_t n) {
  if (offset >= source_.size()) return {};
  const std::size_t available =
      static_cast<std::size_t>(std::min<std::uint64_t>(n, source_.size() - offset));
  // The buffer serves only ranges it holds whole. With 65536 bytes from offset 0, a view of 10
  // bytes at 65530 would need 65540, so the buffer is refilled from 65530. Testing offset against
  // start_ first keeps the subtraction from wrapping.
  if (offset < start_ || offset - start_ + available > buffer_.size()) {
    // A request larger than the window enlarges the buffer; the second resize cuts it to the bytes
    // really read, fewer near the end of the source.
    buffer_.resize(std::max(available, window_));
    buffer_.resize(source_.read(offset, buffer_.data(), buffer_.size()));
    start_ = offset;
  }
  return std::string_view(buffer_).substr(static_cast<std::size_t>(offset - start_), available);
}

}  // namespace exporta
