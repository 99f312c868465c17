#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace exporta {

// Shops copy their legacy files from Windows, where "formpgto.DBF", "FORMPGTO.DBF" and
// "formpgto.dbf" are one name. These find a file in a folder whatever the case of its name on
// disk: the exact name when it exists, otherwise the first name that differs only in the case
// of its ASCII letters (in byte order, so the choice never depends on the directory's order).

// Whether two names differ at most in the case of their ASCII letters.
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b);

// nullopt when the folder holds no such name (or cannot be read).
std::optional<std::string> findIgnoringCase(const std::string& folder, const std::string& name);

// The path to load: the name found, or the exact path, so that the loader reports it missing.
std::string legacyFilePath(const std::string& folder, const std::string& name);

}  // namespace exporta
