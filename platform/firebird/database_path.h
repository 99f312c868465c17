#pragma once

#include <optional>
#include <string>

namespace exporta::fb {

// "host:path" and "host/port:path" name a database on a server, which the client library
// reaches by itself; a one-letter prefix is a drive letter, not a host.
bool isServerPath(const std::string& path);

// The name the client library is given for a path typed beside a port box: a server path
// without a port of its own goes to that port ("servidor/3051:/dados/LOJA.FDB"); the standard
// port 3050, a path that names its port and a file path stay as typed.
std::string withServerPort(const std::string& path, int port);

// The file on this machine that a database path names: a local path as it is; host:path or
// host/port:path the path when the host is this machine (localhost, a loopback address, this
// machine's name); nothing for another machine's server.
std::optional<std::string> localDatabaseFile(const std::string& path);

// Whether the database can be there: a server path always may; a local one must be a file.
bool databaseMayExist(const std::string& path);

}  // namespace exporta::fb
