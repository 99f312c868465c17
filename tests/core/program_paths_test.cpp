// The work folder: beside a copy in a folder of its own, ~/exporta for the program the package
// installed, EXPORTA_PASTA over both. Installations are fake trees in a temporary folder and the
// home a temporary one: nothing is written into the real home or /usr.
#include "platform/paths/program_paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "export/run/help_texts.h"
#include "tests/core/reader_fixtures.h"
#include "tests/support/saved_variable.h"

namespace exporta {
namespace {

namespace fs = std::filesystem;

// A program folder bin/ with, when asked, the package's marker at ../share/exporta.
struct FakeInstall {
  explicit FakeInstall(bool marked) {
    fs::create_directories(bin());
    fs::create_directories(root.file("casa"));
    if (marked) {
      fs::create_directories(root.file("share/exporta"));
      fixtures::writeFile(root.file("share/exporta/instalado-no-sistema"), "marca\n");
    }
  }
  std::string bin() const { return root.file("bin"); }
  std::string home() const { return root.file("casa"); }
  fixtures::TempDir root;
};

TEST(WorkFolder, BesideTheProgramInstalledInTheHomeTheVariableOverBoth) {
  const FakeInstall installed(true);
  const FakeInstall ownFolder(false);
  const std::string chosen = installed.root.file("escolhida");
  struct Case {
    const char* name;
    const FakeInstall& program;
    const char* variable;
    std::string path;
    WorkFolder::Origin origin;
  };
  const Case cases[] = {
      {"copy in a folder of its own", ownFolder, nullptr, ownFolder.bin(),
       WorkFolder::Origin::Program},
      {"empty variable is no variable", ownFolder, "", ownFolder.bin(),
       WorkFolder::Origin::Program},
      {"installed by the package", installed, nullptr, installed.home() + "/exporta",
       WorkFolder::Origin::User},
      {"variable over the installed rule", installed, chosen.c_str(), chosen,
       WorkFolder::Origin::Variable},
      {"variable over the program's folder", ownFolder, chosen.c_str(), chosen,
       WorkFolder::Origin::Variable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WorkFolder folder = workFolderFor(c.program.bin(), c.variable, c.program.home().c_str());
    EXPECT_EQ(folder.path, c.path);
    EXPECT_EQ(folder.origin, c.origin);
  }
}

TEST(WorkFolder, OnlyTheMarkerBesideTheProgramsFolderMakesItInstalled) {
  // A folder named like a system one is no installation; a marker that is a folder is none.
  FakeInstall usrBin(false);
  fs::create_directories(usrBin.root.file("share/exporta/instalado-no-sistema"));
  EXPECT_EQ(workFolderFor(usrBin.bin(), nullptr, usrBin.home().c_str()).origin,
            WorkFolder::Origin::Program);
  // The marker inside the program's own folder does not count either.
  FakeInstall demo(false);
  fs::create_directories(demo.bin() + "/share/exporta");
  fixtures::writeFile(demo.bin() + "/share/exporta/instalado-no-sistema", "marca\n");
  EXPECT_EQ(workFolderFor(demo.bin(), nullptr, demo.home().c_str()).origin,
            WorkFolder::Origin::Program);
}

TEST(WorkFolder, RelativeVariableIsMadeAbsoluteAndEmptyHomeIsTheAccountsHome) {
  const FakeInstall installed(true);
  EXPECT_EQ(workFolderFor(installed.bin(), "loja/../loja1", nullptr).path,
            (fs::current_path() / "loja1").string());

  const passwd* account = getpwuid(geteuid());
  ASSERT_NE(account, nullptr);
  for (const char* home : {static_cast<const char*>(nullptr), ""}) {
    const WorkFolder folder = workFolderFor(installed.bin(), nullptr, home);
    EXPECT_EQ(folder.path, std::string(account->pw_dir) + "/exporta");
    EXPECT_EQ(folder.origin, WorkFolder::Origin::User);
  }
}

TEST(WorkFolder, TheUsersFolderIsMadeOnFirstUseTheOthersNever) {
  const FakeInstall installed(true);
  const WorkFolder user = workFolderFor(installed.bin(), nullptr, installed.home().c_str());
  ASSERT_FALSE(fs::exists(user.path));
  prepareWorkFolder(user);
  EXPECT_TRUE(fs::is_directory(user.path + "/excel"));
  fixtures::writeFile(user.path + "/excel/GRUPO.DBF", "da loja");
  prepareWorkFolder(user);  // again: what is there stays
  EXPECT_EQ(fixtures::readFile(user.path + "/excel/GRUPO.DBF"), "da loja");

  // A program folder or a folder named by the variable is used as it is.
  const std::string absent = installed.root.file("nao-existe");
  for (WorkFolder::Origin origin : {WorkFolder::Origin::Program, WorkFolder::Origin::Variable}) {
    prepareWorkFolder({absent, origin});
    EXPECT_FALSE(fs::exists(absent));
  }

  // A home that cannot hold it: the error names the folder and gives the system's reason.
  fixtures::writeFile(installed.root.file("arquivo"), "não é pasta");
  const WorkFolder blocked{installed.root.file("arquivo") + "/exporta", WorkFolder::Origin::User};
  try {
    prepareWorkFolder(blocked);
    FAIL() << "a folder under a file was made";
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    EXPECT_NE(
        message.find("Não foi possível criar a pasta de trabalho '" + blocked.path + "/excel': "),
        std::string::npos)
        << message;
  }
}

TEST(WorkFolder, TheDefaultsFollowTheVariableOfThisProcess) {
  const fixtures::TempDir chosen;
  const testing::SavedVariable variable(kWorkFolderVariable);
  ::setenv(kWorkFolderVariable, chosen.file("loja").c_str(), 1);
  EXPECT_EQ(defaultExcelFolder(), chosen.file("loja") + "/excel");
  EXPECT_EQ(defaultDatabasePath(), chosen.file("loja") + "/DADOS.FDB");
  EXPECT_EQ(defaultReportFolder(), chosen.file("loja") + "/relatorios");
  EXPECT_EQ(workFolder().origin, WorkFolder::Origin::Variable);
}

TEST(WorkFolder, TheTestProgramsFolderIsACopyInAFolderOfItsOwn) {
  const testing::SavedVariable variable(kWorkFolderVariable);
  ::unsetenv(kWorkFolderVariable);
  EXPECT_EQ(workFolder().path, programFolder());
  EXPECT_EQ(defaultDatabasePath(), programFolder() + "/DADOS.FDB");
}

TEST(WorkFolder, TheHelpSaysWhichFolderAndWhy) {
  struct Case {
    WorkFolder folder;
    std::string why;
  };
  const Case cases[] = {
      {{"/opt/exporta", WorkFolder::Origin::Program}, "a pasta do programa."},
      {{"~/exporta", WorkFolder::Origin::User},
       "a pasta do usuário: o programa está instalado no sistema;\n"
       "  criada no primeiro uso, com a pasta excel dentro."},
      {{"/srv/loja1", WorkFolder::Origin::Variable}, "indicada por EXPORTA_PASTA."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.path);
    const std::string help = workFolderHelp(c.folder);
    EXPECT_EQ(help.rfind("Pasta de trabalho: " + c.folder.path + "\n  " + c.why + "\n", 0), 0u)
        << help;
    // Every help states the rule for any installation.
    EXPECT_NE(help.find("usa ~/exporta"), std::string::npos) << help;
    EXPECT_EQ(describe(c.folder), c.folder.path + " (" + originText(c.folder.origin) + ")");
  }
}

}  // namespace
}  // namespace exporta
