/*
 * Decides which folder holds the working files and derives the default paths from it. workFolder
 * hands the program's folder and two environment variables to workFolderFor, which holds the rule,
 * and the default paths append a name to the result. Nothing is cached, so each call reads the
 * environment and the disk again. prepareWorkFolder is the one function here that creates a
 * folder.
 */
#include "platform/paths/program_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/system_errors/system_error_text.h"

namespace exporta {

namespace {

// Asks the account database for the effective user's home. getpwuid_r returns 0 with a null found
// when the user has no entry, so error alone does not prove success, and the message then gives no
// system reason. pw_dir points into buffer and is copied into the returned string before buffer
// goes away.
std::string accountHome() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  const int error = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
  if (error == 0 && found && found->pw_dir && *found->pw_dir) return found->pw_dir;
  throw std::runtime_error(
      "Não foi possível saber a pasta pessoal do usuário para a pasta de trabalho ~/exporta: "
      "HOME está vazia e a conta do usuário não tem pasta" +
      (error ? ": " + systemErrorText(error) : std::string()) + ". Indique a pasta com " +
      kWorkFolderVariable + ".");
}

}  // namespace

std::string programFolder() {
  // The link leads to the running executable whatever name or folder it was started from; the
  // current directory stands in when the link cannot be read.
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path().string();
  return exe.parent_path().string();
}

std::string joinPath(const std::string& folder, const std::string& name) {
  // Without this an empty folder would turn a relative name into one at the root.
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

WorkFolder workFolderFor(const std::string& programFolder, const char* variable, const char* home) {
  if (variable && *variable) {
    // A set variable wins before the marker is looked at. The folder need not exist: dots are
    // folded as text, so "a/../b" seen from /tmp gives /tmp/b.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(variable, ec);
    return {ec ? std::string(variable) : absolute.lexically_normal().string(),
            WorkFolder::Origin::Variable};
  }
  std::error_code ec;
  // With ec, a marker that cannot be examined counts as absent instead of throwing. accountHome,
  // which may throw, runs only when home is null or empty.
  if (std::filesystem::is_regular_file(joinPath(programFolder, kInstalledMarker), ec))
    return {joinPath(home && *home ? std::string(home) : accountHome(), "exporta"),
            WorkFolder::Origin::User};
  return {programFolder, WorkFolder::Origin::Program};
}

WorkFolder workFolder() {
  return workFolderFor(programFolder(), std::getenv(kWorkFolderVariable), std::getenv("HOME"));
}

std::string originText(WorkFolder::Origin origin) {
  switch (origin) {
    case WorkFolder::Origin::User:
      return "a pasta do usuário: o programa está instalado no sistema";
    case WorkFolder::Origin::Variable:
      return std::string("indicada por ") + kWorkFolderVariable;
    case WorkFolder::Origin::Program:
      break;
  }
  return "a pasta do programa";
}

std::string describe(const WorkFolder& folder) {
  return folder.path + " (" + originText(folder.origin) + ")";
}

void prepareWorkFolder(const WorkFolder& folder) {
  if (folder.origin != WorkFolder::Origin::User) return;
  const std::string excel = joinPath(folder.path, "excel");
  std::error_code ec;
  // Creates the work folder too, as the parent of "excel"; folders that already exist are no
  // error, so calling this again does no harm.
  std::filesystem::create_directories(excel, ec);
  if (ec)
    throw std::runtime_error("Não foi possível criar a pasta de trabalho '" + excel +
                             "': " + systemErrorText(ec.value()) + ".");
}

std::string defaultExcelFolder() { return joinPath(workFolder().path, "excel"); }

std::string defaultReportFolder() { return joinPath(workFolder().path, "relatorios"); }

std::string defaultDatabasePath() { return joinPath(workFolder().path, "DADOS.FDB"); }

}  // namespace exporta
