// A user shut out of Firebird's shared lock folder gets one of their own, and only a folder
// that is theirs alone is taken.
#include "platform/firebird/lock_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/core/reader_fixtures.h"

namespace exporta::fb {
namespace {

namespace fs = std::filesystem;

TEST(LockFolder, OwnFolderOnlyForAUserShutOutAndNotToldWhere) {
  struct Case {
    const char* name;
    const char* given;
    bool refused;
    const char* runtime;
    std::vector<std::string> folders;
  };
  const Case cases[] = {
      {"shared folder lets the user in", nullptr, false, "/run/user/1000", {}},
      {"FIREBIRD_LOCK given", "/srv/travas", true, "/run/user/1000", {}},
      {"shut out, with a runtime folder",
       nullptr,
       true,
       "/run/user/1000",
       {"/run/user/1000/firebird", "/tmp/firebird-1000"}},
      {"shut out, without one (su)", nullptr, true, nullptr, {"/tmp/firebird-1000"}},
      {"empty values are no values", "", true, "", {"/tmp/firebird-1000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The order of the folders counts: the runtime one comes ahead of the one in /tmp. The user id
    // 1000 goes into the /tmp name only, where folders of several users stand side by side.
    EXPECT_EQ(ownLockFoldersFor(c.given, c.refused, c.runtime, 1000), c.folders);
  }
}

TEST(LockFolder, TakesOnlyAFolderThatIsTheUsersAlone) {
  const fixtures::TempDir dir;
  const std::string made = dir.file("nova");
  ASSERT_TRUE(makeOwnFolder(made));
  struct stat info {};
  ASSERT_EQ(::stat(made.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries, leaving the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(makeOwnFolder(made));  // there already, still the user's

  const std::string open = dir.file("aberta");
  fs::create_directory(open);
  // Set explicitly, since the process umask may narrow the mode create_directory gives. The folder
  // still belongs to the test's own user, so its open mode is what gets it refused.
  fs::permissions(open, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
  EXPECT_FALSE(makeOwnFolder(open));

  // The link leads to the folder accepted above, so the refusal is for the link itself, not for
  // its target.
  const std::string link = dir.file("atalho");
  fs::create_directory_symlink(made, link);
  EXPECT_FALSE(makeOwnFolder(link));

  const std::string file = dir.file("arquivo");
  fixtures::writeFile(file, "");
  EXPECT_FALSE(makeOwnFolder(file));

  // There is no folder "sem" here, and makeOwnFolder does not make missing parents.
  EXPECT_FALSE(makeOwnFolder(dir.file("sem/pai")));
}

}  // namespace
}  // namespace exporta::fb
