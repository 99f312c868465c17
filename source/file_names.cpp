/*
 * Resolves a file name in a folder whatever the case of its ASCII letters. One lstat settles an
 * exact match; only when that fails is the folder listed. legacyFilePath turns a failed search
 * back into the path as asked.
 */
#include "source/file_names.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "platform/paths/program_paths.h"

namespace exporta {

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::optional<std::string> findIgnoringCase(const std::string& folder, const std::string& name) {
  const std::string exact = joinPath(folder, name);
  struct stat info {};
  // lstat: an entry of that exact name wins whatever it is; the loader judges it.
  if (::lstat(exact.c_str(), &info) == 0) return exact;

  namespace fs = std::filesystem;
  std::optional<std::string> best;
  std::error_code error;
  const fs::path dir = folder.empty() ? fs::path(".") : fs::path(folder);
  // The error_code overloads end the loop instead of throwing; a match found before a failure
  // still counts.
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::string candidate = it->path().filename().string();
    // With a.DBF and A.dbf both present, A.dbf wins: 'A' is 65, 'a' is 97.
    if (equalIgnoringAsciiCase(candidate, name) && (!best || candidate < *best)) best = candidate;
  }
  if (!best) return std::nullopt;
  return joinPath(folder, *best);
}

std::string legacyFilePath(const std::string& folder, const std::string& name) {
  return findIgnoringCase(folder, name).value_or(joinPath(folder, name));
}

}  // namespace exporta
