// The digests and signature checks of package verification, through OpenSSL's libcrypto.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t kSha256Length = 32;
inline constexpr size_t kBlake2b512Length = 64;
inline constexpr size_t kEd25519KeyLength = 32;
inline constexpr size_t kEd25519SignatureLength = 64;

using Ed25519Key = std::array<uint8_t, kEd25519KeyLength>;
using Ed25519Signature = std::array<uint8_t, kEd25519SignatureLength>;

// Lower-case hexadecimal of bytes.
std::string hexOf(const uint8_t* bytes, size_t length);

// The SHA-256 of data, as 64 lower-case hexadecimal digits.
std::string sha256Hex(const std::string& data);
// The SHA-256 of everything readable from fd, read to its end; false with the system's
// reason when a read fails.
bool sha256OfDescriptor(int fd, std::string* hex, std::string* err);
// The BLAKE2b-512 of data.
std::array<uint8_t, kBlake2b512Length> blake2b512(const std::string& data);

// True when signature is key's Ed25519 signature of message.
bool ed25519Verify(const Ed25519Key& key, const uint8_t* message, size_t length,
                   const Ed25519Signature& signature);

// Strict base64 (standard alphabet, padded, no white space) into bytes; false when the
// text is anything else.
bool decodeBase64(const std::string& text, std::string* bytes);
