#include "platform/paths/program_paths.h"

#include <filesystem>
#include <system_error>

namespace exporta {

std::string programFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path().string();
  return exe.parent_path().string();
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string defaultExcelFolder() { return joinPath(programFolder(), "excel"); }

std::string defaultReportFolder() { return joinPath(programFolder(), "relatorios"); }

std::string defaultDatabasePath() { return joinPath(programFolder(), "DADOS.FDB"); }

}  // namespace exporta
