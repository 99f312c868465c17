#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>

namespace exporta::testing {

class ChildProcess;

// 24 letters and digits drawn from the system's entropy source: a password for one run.
std::string randomPassword();

// A Firebird server of the tests' own, on a free port of 127.0.0.1: its own root folder
// (firebird.conf, lock and temporary folders, a security database made for it) and a SYSDBA
// password drawn at random for this run. The system's server, if any, is never involved.
// Stopped, and its folder removed, with the object.
class PrivateServer {
 public:
  // Throws std::runtime_error with what went wrong, the server's own words included.
  PrivateServer();
  ~PrivateServer();
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  int port() const { return port_; }
  // The server's process, for a test that stops and continues it.
  pid_t pid() const;
  // "localhost/PORT": a database on this server is prefix() + ":" + its file's path.
  std::string prefix() const;
  const std::string& password() const { return password_; }

  // ISC_USER=SYSDBA and ISC_PASSWORD in this process, for its own connections and its children.
  void exportCredentials() const;

  // What the server printed, and what the engine added to its log files since it started.
  std::string textWritten() const;

 private:
  void start();
  void writeConfig() const;
  void makeSecurityDatabase() const;

  std::string root_;
  std::string serverBinary_;
  std::string logFolder_;
  std::map<std::string, long long> logSizesAtStart_;
  int port_ = 0;
  std::string password_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace exporta::testing
