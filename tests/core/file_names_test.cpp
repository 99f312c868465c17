/*
 * Checks how a legacy file name is matched to a file in a folder: an exact name first, then one
 * differing only in case. findIgnoringCase reports a miss as an empty optional, while
 * legacyFilePath turns it into the asked name within the folder.
 */
#include "source/file_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/reader_fixtures.h"

namespace exporta {
namespace {

TEST(LegacyFileNames, FoundWhateverTheCaseAndTheExactNameWins) {
  struct Case {
    std::vector<std::string> onDisk;
    std::string asked;
    std::string found;  // empty: nothing found
  };
  const std::vector<Case> cases{
      {{"formpgto.DBF"}, "formpgto.DBF", "formpgto.DBF"},
      {{"formpgto.DBF"}, "FORMPGTO.DBF", "formpgto.DBF"},
      {{"FORMPGTO.DBF"}, "formpgto.dbf", "FORMPGTO.DBF"},
      {{"formpgto.dbf", "FORMPGTO.DBF"}, "formpgto.dbf", "formpgto.dbf"},
      {{"formpgto.dbf", "FORMPGTO.DBF"}, "FORMPGTO.DBF", "FORMPGTO.DBF"},
      // No exact name: the first in byte order, whatever order the folder lists them in.
      {{"formpgto.dbf", "FORMPGTO.DBF"}, "Formpgto.Dbf", "FORMPGTO.DBF"},
      {{"formpgto.dbf"}, "formpgto.dbt", ""},
      {{"xformpgto.dbf", "formpgto.dbf.bak"}, "formpgto.dbf", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    fixtures::TempDir dir;
    // Each file holds its own name. The pairs differing only in case need a file system that keeps
    // them apart.
    for (const std::string& name : c.onDisk) fixtures::writeFile(dir.file(name), name);
    const auto found = findIgnoringCase(dir.file(""), c.asked);
    if (c.found.empty()) {
      EXPECT_FALSE(found.has_value()) << *found;
      // With no match the caller still gets a usable path, spelled as it was asked.
      EXPECT_EQ(legacyFilePath(dir.file(""), c.asked), dir.file(c.asked));
    } else {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(*found, dir.file(c.found));
      EXPECT_EQ(legacyFilePath(dir.file(""), c.asked), dir.file(c.found));
    }
  }
}

TEST(LegacyFileNames, AMissingFolderFindsNothing) {
  // A folder that cannot be listed counts as a miss; neither function throws.
  EXPECT_FALSE(findIgnoringCase("/nao/existe/pasta", "GRUPO.DBF").has_value());
  EXPECT_EQ(legacyFilePath("/nao/existe/pasta", "GRUPO.DBF"), "/nao/existe/pasta/GRUPO.DBF");
}

}  // namespace
}  // namespace exporta
