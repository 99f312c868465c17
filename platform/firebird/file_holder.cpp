/*
 * Finds who locks a file by matching its device and inode against the lines of /proc/locks, then
 * reads the process name under /proc. The first matching line of another process wins, and a file
 * or table that cannot be read ends in an empty string, not an exception.
 */
#include "platform/firebird/file_holder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>

namespace exporta::fb {

namespace {

template <typename T>
bool parse(std::string_view text, T& value, int base = 10) {
  // The whole text has to be consumed: "12x" and an empty text both fail.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

// "fe:00:10952741": the device's major and minor numbers in hex, then the inode.
bool sameFile(std::string_view device, const struct stat& file) {
  const auto first = device.find(':');
  const auto second = device.find(':', first + 1);
  if (first == device.npos || second == device.npos) return false;
  unsigned major_ = 0, minor_ = 0;
  unsigned long long inode = 0;
  // "fe:00:10952741" gives major 254, minor 0 and inode 10952741; all three must match, since
  // inode numbers repeat across devices.
  return parse(device.substr(0, first), major_, 16) &&
         parse(device.substr(first + 1, second - first - 1), minor_, 16) &&
         parse(device.substr(second + 1), inode) && major_ == major(file.st_dev) &&
         minor_ == minor(file.st_dev) && inode == file.st_ino;
}

std::string programOf(long pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  // The process may have ended since its lock was listed; the name then stays empty and the
  // general phrase replaces it.
  std::getline(comm, name);
  return name.empty() ? "um programa" : name;
}

}  // namespace

std::string fileLockHolder(const std::string& path) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) return {};
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 3274 fe:00:10952741 0 EOF"; a waiter's line has "->" after
    // the number, and an open file description's lock has no process (-1).
    std::istringstream fields(line);
    std::string number, kind, mode, access, pidText, device;
    fields >> number >> kind;
    if (kind == "->") continue;
    fields >> mode >> access >> pidText >> device;
    long pid = 0;
    // Locks of this process are passed over, so the program never names itself. A short line
    // leaves pidText empty and fails in parse().
    if (!parse(std::string_view(pidText), pid) || pid <= 0 || pid == getpid()) continue;
    if (!sameFile(device, file)) continue;
    return programOf(pid) + " (PID " + std::to_string(pid) + ")";
  }
  return {};
}

}  // namespace exporta::fb
