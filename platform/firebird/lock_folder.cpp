/*
 * Points FIREBIRD_LOCK at the first candidate folder that passes the ownership check when the
 * shared one exists but refuses the user, and leaves the variable untouched when none passes.
 */
#include "platform/firebird/lock_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace exporta::fb {

std::vector<std::string> ownLockFoldersFor(const char* given, bool sharedRefused,
                                           const char* runtimeFolder, unsigned uid) {
  if ((given && *given) || !sharedRefused) return {};
  std::vector<std::string> folders;
  if (runtimeFolder && *runtimeFolder) folders.push_back(std::string(runtimeFolder) + "/firebird");
  folders.push_back(std::string(kSharedLockFolder) + "-" + std::to_string(uid));
  return folders;
}

bool makeOwnFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  // lstat looks at a link itself, so a link to a folder fails S_ISDIR. Mode 0750 leaves 050 under
  // the mask and is refused too.
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

void useOwnLockFolderWhenShutOut() {
  // A missing shared folder is no refusal: nothing is changed then.
  const bool refused = ::access(kSharedLockFolder, F_OK) == 0 &&
                       ::access(kSharedLockFolder, R_OK | W_OK | X_OK) != 0;
  for (const std::string& own : ownLockFoldersFor(std::getenv("FIREBIRD_LOCK"), refused,
                                                  std::getenv("XDG_RUNTIME_DIR"), ::geteuid())) {
    if (!makeOwnFolder(own)) continue;
    ::setenv("FIREBIRD_LOCK", own.c_str(), 1);
    return;
  }
}

}  // namespace exporta::fb
