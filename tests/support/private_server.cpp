#include "tests/support/private_server.h"

#include <arpa/inet.h>
#include <firebird/Interface.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "platform/firebird/firebird.h"
#include "tests/support/child_process.h"
#include "tests/support/test_database.h"

namespace exporta::testing {

namespace fs = std::filesystem;

namespace {

constexpr int kStartAttempts = 3;
constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr int kStopGraceMs = 2000;

std::string systemDirectory(unsigned code) {
  return fb::master()->getConfigManager()->getDirectory(code);
}

}  // namespace

// Letters and digits only: it goes into a CREATE USER statement, which takes no parameters.
std::string randomPassword() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device entropy;
  std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
  std::string password;
  for (int i = 0; i < 24; ++i) password += kAlphabet[pick(entropy)];
  return password;
}

namespace {

// A port nobody holds right now; the server may still lose it to another process, which the
// start loop handles by trying again.
int freePort() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool ok = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  close(s);
  if (!ok) throw std::runtime_error("no free local port");
  return ntohs(address.sin_port);
}

bool accepts(int port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return ok;
}

long long sizeOf(const fs::path& file) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  return error ? 0 : static_cast<long long>(size);
}

}  // namespace

PrivateServer::PrivateServer() {
  serverBinary_ = systemDirectory(Firebird::IConfigManager::DIR_SBIN) + "/firebird";
  if (access(serverBinary_.c_str(), X_OK) != 0)
    throw std::runtime_error("no Firebird server at " + serverBinary_ +
                             " (Debian package firebird3.0-server; scripts/install-deps.sh)");
  logFolder_ = systemDirectory(Firebird::IConfigManager::DIR_LOG);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(logFolder_, error))
    if (entry.is_regular_file()) logSizesAtStart_[entry.path()] = sizeOf(entry.path());

  root_ = makeTempFolder("exporta-fbserver");
  try {
    fs::create_directory(root_ + "/lock");
    fs::create_directory(root_ + "/tmp");
    // Plugins, character sets and messages are the system's; the rest is ours. The engine
    // finds the character sets under its root and refuses a linked module: they are copied.
    const std::string systemRoot = fb::master()->getConfigManager()->getRootDirectory();
    fs::create_symlink(fs::path(systemRoot) / "plugins.conf", root_ + "/plugins.conf");
    fs::copy(systemDirectory(Firebird::IConfigManager::DIR_INTL), root_ + "/intl");
    fs::create_symlink(
        fs::path(systemDirectory(Firebird::IConfigManager::DIR_MSG)) / "firebird.msg",
        root_ + "/firebird.msg");
    password_ = randomPassword();
    start();
  } catch (...) {
    process_.reset();
    fs::remove_all(root_, error);
    throw;
  }
}

PrivateServer::~PrivateServer() {
  // Firebird 3 often misses a SIGTERM that comes right after a detach; nothing of this server
  // needs keeping, so it gets a short grace before SIGKILL.
  if (process_) process_->stop(kStopGraceMs);
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

pid_t PrivateServer::pid() const { return process_->pid(); }

std::string PrivateServer::prefix() const { return "localhost/" + std::to_string(port_); }

void PrivateServer::exportCredentials() const {
  setenv("ISC_USER", "SYSDBA", 1);
  setenv("ISC_PASSWORD", password_.c_str(), 1);
}

void PrivateServer::writeConfig() const {
  std::ofstream conf(root_ + "/firebird.conf");
  conf << "RemoteServicePort = " << port_ << "\n"
       << "RemoteBindAddress = 127.0.0.1\n"
       << "ServerMode = Super\n"
       << "SecurityDatabase = " << root_ << "/security3.fdb\n"
       << "TempDirectories = " << root_ << "/tmp\n";
  if (!conf.flush()) throw std::runtime_error("cannot write " + root_ + "/firebird.conf");
}

void PrivateServer::makeSecurityDatabase() const {
  // Made here without forced writes, so a busy disk cannot stall the start.
  fb::ConnectionSettings settings;
  settings.database = root_ + "/security3.fdb";
  settings.charset = "UTF8";
  settings.forcedWrites = false;
  fb::Attachment::create(settings).detach();
  // The user through the embedded engine of an isql that reads our firebird.conf, so it lands
  // in this security database and not in the system's. The password travels on stdin.
  ChildOptions isql;
  isql.argv = {"isql-fb", "-q", "-b", "-user", "SYSDBA", settings.database};
  isql.environment = {{"FIREBIRD", root_},
                      {"FIREBIRD_LOCK", root_ + "/lock"},
                      {"FIREBIRD_TMP", root_ + "/tmp"},
                      {"ISC_USER", std::nullopt},
                      {"ISC_PASSWORD", std::nullopt}};
  isql.input = "create user SYSDBA password '" + password_ + "';\ncommit;\n";
  isql.outputFile = isql.errorFile = root_ + "/isql.out";
  if (runToEnd(isql) != 0) {
    std::string why = fileText(root_ + "/isql.out");
    for (auto at = why.find(password_); at != std::string::npos; at = why.find(password_, at))
      why.replace(at, password_.size(), "***");
    throw std::runtime_error("the SYSDBA user could not be made: " + why);
  }
}

void PrivateServer::start() {
  std::string failures;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    port_ = freePort();
    writeConfig();
    if (attempt == 0) makeSecurityDatabase();

    ChildOptions options;
    options.argv = {serverBinary_};
    options.environment = {{"FIREBIRD", root_},
                           {"FIREBIRD_LOCK", root_ + "/lock"},
                           {"FIREBIRD_TMP", root_ + "/tmp"},
                           {"ISC_USER", std::nullopt},
                           {"ISC_PASSWORD", std::nullopt}};
    options.outputFile = options.errorFile = root_ + "/server.out";
    options.endsWithParent = true;
    process_ = std::make_unique<ChildProcess>(options);

    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (process_->running() && !accepts(port_) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (process_->running() && accepts(port_)) {
      try {
        // Our server answers with our password: the port was not someone else's.
        fb::ConnectionSettings settings;
        settings.database = prefix() + ":" + root_ + "/security3.fdb";
        settings.password = password_;
        fb::Attachment::attach(settings).detach();
        return;
      } catch (const fb::Error& e) {
        failures += "port " + std::to_string(port_) + ": " + e.what() + "\n";
      }
    } else {
      failures += "port " + std::to_string(port_) + ": the server " +
                  (process_->running() ? "did not listen in time" : "ended") + "\n";
    }
    process_->stop(kStopGraceMs);
    failures += fileText(root_ + "/server.out");
    process_.reset();
  }
  throw std::runtime_error("the private Firebird server did not start:\n" + failures);
}

std::string PrivateServer::textWritten() const {
  std::string text = fileText(root_ + "/server.out");
  // A log folder we cannot read is one the server, run by this same user, cannot write.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(logFolder_, error)) {
    if (!entry.is_regular_file()) continue;
    const auto before = logSizesAtStart_.find(entry.path());
    long long from = before == logSizesAtStart_.end() ? 0 : before->second;
    if (sizeOf(entry.path()) < from) from = 0;  // rotated meanwhile
    std::ifstream in(entry.path(), std::ios::binary);
    in.seekg(from);
    text += std::string(std::istreambuf_iterator<char>(in), {});
  }
  return text;
}

}  // namespace exporta::testing
