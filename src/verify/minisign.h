// minisign public keys and signatures: reading the files and checking a signature.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "nicflash/package_files.h"
#include "verify/crypto.h"

inline constexpr size_t kKeyIdLength = 8;
// A public key file is two short lines; anything longer is no key.
inline constexpr size_t kMaxPublicKeyFileBytes = 4096;

using KeyId = std::array<uint8_t, kKeyIdLength>;

struct MinisignKey {
  KeyId keyId{};
  Ed25519Key key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signed message is the BLAKE2b-512 of the file
  KeyId keyId{};
  Ed25519Signature signature{};
  std::string trustedComment;          // the text after "trusted comment: "
  Ed25519Signature globalSignature{};  // over signature and trusted comment
};

// The key id as minisign prints it: the eight bytes as one little-endian number, in 16
// upper-case hexadecimal digits.
std::string keyIdText(const KeyId& keyId);

// A public key file: an "untrusted comment: " line, then the base64 of "Ed", the key id
// and the key. False for anything else.
bool parseMinisignKey(const std::string& text, MinisignKey* key);
// A signature file: the untrusted comment line, the base64 of the algorithm ("Ed" or
// "ED"), key id and signature, the "trusted comment: " line, the base64 of the global
// signature. False for anything else.
bool parseMinisignSignature(const std::string& text, MinisignSignature* signature);

// True when the signature is key's, over message, and its global signature holds too.
bool verifyMinisign(const MinisignKey& key, const MinisignSignature& signature, const std::string& message);
