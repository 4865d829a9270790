// libcrypto's EVP interface behind plain functions; no cryptography of our own.
#include "verify/crypto.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Large reads keep the hashing, not the system calls, the cost of a big image.
constexpr size_t kReadChunk = 1 << 20;

// Lets unique_ptr release the libcrypto object on each return path, early failures included.
struct MdContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

bool isBase64Letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string hexOf(const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0f];
  }
  return hex;
}

// Gives an empty string when the digest fails, which equals no 64-digit checksum.
std::string sha256Hex(const std::string& data) {
  uint8_t digest[kSha256Length];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1) return std::string();
  return hexOf(digest, length);
}

// Hashes from the descriptor's current position and neither rewinds nor closes it; both stay with
// the caller. *hex is set only on success.
bool sha256OfDescriptor(int fd, std::string* hex, std::string* err) {
  MdContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    *err = "the SHA-256 digest is not available";
    return false;
  }
  std::vector<char> buffer(kReadChunk);
  for (;;) {
    ssize_t got = read(fd, buffer.data(), buffer.size());
    // A signal that interrupts the read is no failure; the same read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *err = std::strerror(errno);
      return false;
    }
    if (got == 0) break;
    EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(got));
  }
  uint8_t digest[kSha256Length];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  *hex = hexOf(digest, length);
  return true;
}

std::array<uint8_t, kBlake2b512Length> blake2b512(const std::string& data) {
  std::array<uint8_t, kBlake2b512Length> digest{};
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_blake2b512(), nullptr);
  return digest;
}

bool ed25519Verify(const Ed25519Key& key, const uint8_t* message, size_t length,
                   const Ed25519Signature& signature) {
  Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  MdContext context(EVP_MD_CTX_new());
  if (!pkey || !context) return false;
  // Ed25519 does its own hashing, so no digest is named here and the whole message goes to
  // EVP_DigestVerify in one call.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // 1 means a valid signature. A mismatch gives 0 and other errors may give a negative value, so a
  // plain truth test would accept some failures.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message, length) == 1;
}

bool decodeBase64(const std::string& text, std::string* bytes) {
  if (text.empty() || text.size() % 4 != 0) return false;
  size_t padding = 0;
  // The length is a multiple of 4 and not zero here, so the index size() - 2 stays in range.
  if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  // EVP_DecodeBlock drops white space around the text by itself; this loop is what keeps the
  // accepted form strict, and it also refuses a "=" before the padding.
  for (size_t i = 0; i < text.size() - padding; ++i) {
    if (!isBase64Letter(text[i])) return false;
  }
  std::string decoded(text.size() / 4 * 3, '\0');
  // The decoder counts padding as zero bytes: "QUI=" gives 3 bytes, and the resize below cuts them
  // to the 2 bytes of "AB".
  int length =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (length < 0 || static_cast<size_t>(length) != decoded.size()) return false;
  decoded.resize(decoded.size() - padding);
  *bytes = std::move(decoded);
  return true;
}
