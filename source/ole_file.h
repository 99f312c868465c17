#pragma once

#include <string_view>

#include "source/byte_source.h"

namespace exporta {

// Compound files (OLE2): Excel keeps a workbook saved with a password in one, as the stream
// "EncryptedPackage". Only that much is read from them.

// Whether the bytes start with the compound file's signature.
bool isCompoundFile(std::string_view start);

// Whether the compound file's directory names a stream "EncryptedPackage". False for anything
// that is not a readable compound file.
bool holdsEncryptedPackage(ByteSource& file);

}  // namespace exporta
