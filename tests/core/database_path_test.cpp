/*
 * Checks how a database path is classified and completed before a connection is made. The text
 * before the first colon decides whether a path names a server, the port is added to server paths
 * alone, and the existence check touches the disk just for local ones.
 */
#include "platform/firebird/database_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace exporta::fb {
namespace {

TEST(DatabasePath, ServerPathsAreToldFromLocalOnes) {
  // At most one slash may stand before the colon, as in host/port, so "dados/sub:arquivo.fdb"
  // counts as a server path and "a/b/c:arquivo.fdb" does not.
  const std::pair<const char*, bool> cases[] = {
      {"servidor:/dados/LOJA.FDB", true},
      {"servidor/3050:/dados/LOJA.FDB", true},
      {"192.168.0.10:C:\\Dados\\LOJA.FDB", true},
      {"/home/tecnico/LOJA.FDB", false},
      {"LOJA.FDB", false},
      {"C:\\Dados\\LOJA.FDB", false},  // a drive letter, not a host
      {"dados/sub:arquivo.fdb", true},
      {"a/b/c:arquivo.fdb", false},
      {"\\\\servidor\\dados:x", false},
      {"", false},
  };
  for (const auto& [path, server] : cases) EXPECT_EQ(isServerPath(path), server) << path;
}

TEST(DatabasePath, AServerPathWithoutAPortTakesTheBoxsPort) {
  const struct {
    const char* path;
    int port;
    const char* name;
  } cases[] = {
      {"localhost:/srv/DADOS.FDB", 54285, "localhost/54285:/srv/DADOS.FDB"},
      {"192.168.0.10:C:\\Dados\\LOJA.FDB", 3051, "192.168.0.10/3051:C:\\Dados\\LOJA.FDB"},
      {"localhost:/srv/DADOS.FDB", 3050, "localhost:/srv/DADOS.FDB"},             // as before
      {"localhost/3051:/srv/DADOS.FDB", 54285, "localhost/3051:/srv/DADOS.FDB"},  // its own
      {"/srv/DADOS.FDB", 54285, "/srv/DADOS.FDB"},                                // a file
      {"C:\\Dados\\LOJA.FDB", 54285, "C:\\Dados\\LOJA.FDB"},
  };
  // The port goes in before the first colon; a second one belongs to the drive letter. 3050,
  // Firebird's default, is left out.
  for (const auto& c : cases) EXPECT_EQ(withServerPort(c.path, c.port), c.name) << c.path;
}

TEST(DatabasePath, ALocalPathMustBeAFile) {
  const auto folder = std::filesystem::temp_directory_path() / "exporta-database-path-test";
  std::filesystem::create_directories(folder);
  const auto file = folder / "LOJA.FDB";
  // One byte is enough: the check does not look at the content.
  std::ofstream(file) << "x";
  EXPECT_TRUE(databaseMayExist(file.string()));
  EXPECT_FALSE(databaseMayExist((folder / "NADA.FDB").string()));
  EXPECT_FALSE(databaseMayExist(folder.string()));  // a folder is no database
  EXPECT_TRUE(databaseMayExist("servidor:/nao/verificado.fdb"));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace exporta::fb
