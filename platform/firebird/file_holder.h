#pragma once

#include <string>

namespace exporta::fb {

// The process that holds a lock on a local file, as the system's table of locks tells
// (/proc/locks, by the file's device and inode): "isql-fb (PID 3274)". The embedded engine locks
// the database file it opens, so this names the program that has a database open when the
// engine itself cannot. "" when no other process holds one or the system does not tell.
std::string fileLockHolder(const std::string& path);

}  // namespace exporta::fb
