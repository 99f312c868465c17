#include "platform/firebird/database_path.h"

#include <filesystem>
#include <system_error>

namespace exporta::fb {

bool isServerPath(const std::string& path) {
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

bool databaseMayExist(const std::string& path) {
  if (isServerPath(path)) return true;
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::path(path), error);
}

}  // namespace exporta::fb
