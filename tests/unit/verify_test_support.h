// Keys and signatures made by the real minisign for the verification tests.
#pragma once

#include <string>

namespace verifytest {

// Runs a shell command; true when it exits 0.
bool shell(const std::string& command);

// A fresh key pair in dir: <dir>/<name>.pub and <dir>/<name>.key, no password.
// Returns the key id of the public key's comment, in 16 digits.
std::string makeKeyPair(const std::string& dir, const std::string& name);

// Signs file with the secret key (prehashed unless legacy) and trusted comment; the
// signature goes to signature (default <file>.minisig).
bool sign(const std::string& secretKey, const std::string& file, const std::string& trustedComment,
          bool legacy = false, const std::string& signature = "");

}  // namespace verifytest
