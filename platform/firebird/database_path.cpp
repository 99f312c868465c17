/*
 * Tells server paths from local ones by the text before the first colon, and builds on that test
 * to add a port, find the local file or check that it exists. Just databaseMayExist() looks at the
 * disk, and it does so for local paths alone.
 */
#include "platform/firebird/database_path.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <system_error>

namespace exporta::fb {

bool isServerPath(const std::string& path) {
  // In "C:/dados/LOJA.FDB" the colon is at 1, below 2, so the path is local.
  const auto colon = path.find(':');
  if (colon == std::string::npos || colon < 2) return false;
  const std::string prefix = path.substr(0, colon);
  if (prefix.find('\\') != std::string::npos) return false;
  const auto slash = prefix.find('/');
  if (slash == std::string::npos) return true;
  // host/port: a single slash with text on both sides.
  return slash > 0 && slash + 1 < prefix.size() && prefix.find('/', slash + 1) == std::string::npos;
}

std::string withServerPort(const std::string& path, int port) {
  constexpr int kStandardPort = 3050;
  if (port == kStandardPort || !isServerPath(path)) return path;
  const auto colon = path.find(':');
  if (path.substr(0, colon).find('/') != std::string::npos) return path;
  return path.substr(0, colon) + "/" + std::to_string(port) + path.substr(colon);
}

namespace {

bool equalIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool isThisMachine(const std::string& host) {
  if (equalIgnoringCase(host, "localhost") || host.rfind("127.", 0) == 0) return true;
  // One byte is held back and the buffer starts as zeros, so a name cut short by gethostname is
  // still terminated.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || !name[0]) return false;
  const std::string own = name;
  // The short name and the full one are the same machine.
  const auto shortName = [](const std::string& n) { return n.substr(0, n.find('.')); };
  return equalIgnoringCase(host, own) || equalIgnoringCase(shortName(host), shortName(own));
}

}  // namespace

std::optional<std::string> localDatabaseFile(const std::string& path) {
  if (!isServerPath(path)) return path;
  const auto colon = path.find(':');
  const std::string prefix = path.substr(0, colon);
  // Drops the port: "localhost/3051" leaves "localhost".
  const std::string host = prefix.substr(0, prefix.find('/'));
  if (!isThisMachine(host)) return std::nullopt;
  return path.substr(colon + 1);
}

bool databaseMayExist(const std::string& path) {
  if (isServerPath(path)) return true;
  std::error_code error;
  // With the error_code overload, an unreadable or missing path gives false instead of an
  // exception.
  return std::filesystem::is_regular_file(std::filesystem::path(path), error);
}

}  // namespace exporta::fb
