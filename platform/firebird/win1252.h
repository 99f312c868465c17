#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace exporta::fb {

// The database talks Windows-1252 (one byte per character); the program talks UTF-8.

// Number of Windows-1252 bytes the UTF-8 text becomes: one per code point.
std::size_t win1252Length(std::string_view utf8);
// Writes the UTF-8 text as Windows-1252 into out and returns how many bytes that took
// (win1252Length(utf8), never more than utf8.size()). A character the code page lacks, or a
// malformed byte, becomes '?', as Windows' own conversion does.
std::size_t utf8ToWin1252(std::string_view utf8, char* out);
std::string utf8ToWin1252(std::string_view utf8);
// Appends the Windows-1252 bytes to out as UTF-8.
void win1252ToUtf8(std::string_view bytes, std::string& out);
std::string win1252ToUtf8(std::string_view bytes);
// Whether the bytes are well-formed UTF-8.
bool validUtf8(std::string_view text);
// The text as UTF-8: well-formed sequences stay, every other byte is read as Windows-1252.
std::string repairedUtf8(std::string_view text);

}  // namespace exporta::fb
