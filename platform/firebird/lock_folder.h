#pragma once

#include <string>
#include <vector>

namespace exporta::fb {

// The embedded engine keeps its lock files in one folder for the whole machine: FIREBIRD_LOCK,
// else /tmp/firebird. The Firebird server package keeps that folder for its own group (0770),
// and without the server the first user to open a local database makes it theirs: any other
// user is then refused ("Permission denied /tmp/firebird/") before a database opens. The engine
// also locks each database file itself, so two engines never open one file together whatever
// their lock folders: a user shut out of the shared one may take one of their own.

inline constexpr const char* kSharedLockFolder = "/tmp/firebird";

// The lock folders to try, in order, for a user shut out of the shared one: "firebird" in the
// user's runtime folder (XDG_RUNTIME_DIR) when there is one, then /tmp/firebird-UID (su keeps
// the runtime folder of the user before). None when FIREBIRD_LOCK is given or the shared folder
// lets the user in.
std::vector<std::string> ownLockFoldersFor(const char* given, bool sharedRefused,
                                           const char* runtimeFolder, unsigned uid);

// Makes the folder (0700) when missing; whether it is the user's alone, as lock files need: a
// real folder (no link), owned by the user, with no access for anyone else.
bool makeOwnFolder(const std::string& path);

// Sets FIREBIRD_LOCK for this process when the user is shut out of the shared folder, before
// the client library starts. A folder that cannot be made the user's own is left unset: the
// engine then tells why it cannot open the database.
void useOwnLockFolderWhenShutOut();

}  // namespace exporta::fb
