// nicflash-package key: the key id of minisign public key files.
#pragma once

#include <string>

// The key id of the public key file at path, as minisign prints it; false when the file
// cannot be read as one.
bool keyIdOfFile(const std::string& path, std::string* keyId);
