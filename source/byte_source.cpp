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

}  // namespace

std::size_t MemorySource::read(std::uint64_t offset, char* out, std::size_t n) {
  if (offset >= bytes_.size()) return 0;
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes_.size() - offset));
  std::memcpy(out, bytes_.data() + offset, count);
  return count;
}

FileSource::FileSource(const std::string& path) : path_(path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) fail(path, errno);
  requireRegular(path, info);
  // Non-blocking: should the name turn into a pipe between the check and the open, the open
  // still returns at once and the check below refuses it.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) fail(path, errno);
  try {
    if (::fstat(fd_, &info) != 0) fail(path, errno);
    requireRegular(path, info);
  } catch (...) {
    ::close(fd_);
    fd_ = -1;
    throw;
  }
  size_ = static_cast<std::uint64_t>(info.st_size);
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t FileSource::read(std::uint64_t offset, char* out, std::size_t n) {
  if (offset >= size_) return 0;
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
  std::size_t done = 0;
  while (done < wanted) {
    const ssize_t got = ::pread(fd_, out + done, wanted - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(path_, errno);
    }
    if (got == 0) throw LoadError("O arquivo '" + path_ + "' mudou durante a leitura.");
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::string_view WindowReader::view(std::uint64_t offset, std::size_t n) {
  if (offset >= source_.size()) return {};
  const std::size_t available =
      static_cast<std::size_t>(std::min<std::uint64_t>(n, source_.size() - offset));
  if (offset < start_ || offset - start_ + available > buffer_.size()) {
    buffer_.resize(std::max(available, window_));
    buffer_.resize(source_.read(offset, buffer_.data(), buffer_.size()));
    start_ = offset;
  }
  return std::string_view(buffer_).substr(static_cast<std::size_t>(offset - start_), available);
}

}  // namespace exporta
