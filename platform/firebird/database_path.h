#pragma once

#include <string>

namespace exporta::fb {

// "host:path" and "host/port:path" name a database on a server, which the client library
// reaches by itself; a one-letter prefix is a drive letter, not a host.
bool isServerPath(const std::string& path);

// Whether the database can be there: a server path always may; a local one must be a file.
bool databaseMayExist(const std::string& path);

}  // namespace exporta::fb
