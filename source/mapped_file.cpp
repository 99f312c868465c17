/*
 * Maps a file for reading and reports failures as LoadError. The constructor opens, checks and
 * maps, then closes the descriptor, since a mapping stays valid without it; the destructor unmaps.
 */
#include "source/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

MappedFile::MappedFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(path, errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // close may overwrite errno, so the cause is saved first.
    const int error = errno;
    ::close(fd);
    fail(path, error);
  }
  // Opening a directory read-only succeeds, so it has to be refused here.
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    throw LoadError("'" + path + "' é uma pasta, não um arquivo.");
  }
  size_ = static_cast<std::size_t>(info.st_size);
  // mmap refuses a length of zero. An empty file keeps data_ null, bytes() gives an empty view and
  // the destructor has nothing to unmap.
  if (size_ > 0) {
    data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data_ == MAP_FAILED) {
      const int error = errno;
      data_ = nullptr;
      ::close(fd);
      fail(path, error);
    }
    ::madvise(data_, size_, MADV_SEQUENTIAL);
  }
  ::close(fd);
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(data_, size_);
}

}  // namespace exporta
