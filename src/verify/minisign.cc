// The minisign file formats; the cryptography itself is libcrypto's.
#include "verify/minisign.h"

#include <cstring>
#include <vector>

namespace {

// Turns the text of minisign key and signature files into fixed-size fields and checks a signature
// against a key. Both parsers split the text with linesOf, demand an exact number of lines, decode
// the base64 and compare the byte count before copyInto takes the fields out. verifyMinisign then
// works on the parsed values alone and needs two valid signatures: one over the message, one over
// the first signature and the trusted comment.
constexpr const char* kUntrustedPrefix = "untrusted comment: ";
constexpr const char* kTrustedPrefix = "trusted comment: ";
constexpr const char* kPlainAlgorithm = "Ed";
constexpr const char* kPrehashedAlgorithm = "ED";
constexpr size_t kAlgorithmLength = 2;

// The lines of text, each without its line end ("\n" or "\r\n"); a final line end, or
// none, gives no empty last line.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    // Without a final line end, end is size(), so from becomes size() + 1 and the loop stops.
    from = end + 1;
  }
  return lines;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// N comes from the target array. Nothing is checked here: the caller must already know that bytes
// holds at least at + N bytes.
template <size_t N>
void copyInto(std::array<uint8_t, N>* out, const std::string& bytes, size_t at) {
  std::memcpy(out->data(), bytes.data() + at, N);
}

}  // namespace

std::string keyIdText(const KeyId& keyId) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Runs from the last byte to the first, so the bytes 01 02 03 04 05 06 07 08 give
  // "0807060504030201". The test comes before the decrement because size_t cannot go below zero.
  for (size_t i = keyId.size(); i-- > 0;) {
    text += kDigits[keyId[i] >> 4];
    text += kDigits[keyId[i] & 0x0f];
  }
  return text;
}

bool parseMinisignKey(const std::string& text, MinisignKey* key) {
  const std::vector<std::string> lines = linesOf(text);
  if (lines.size() != 2 || !startsWith(lines[0], kUntrustedPrefix)) return false;
  std::string bytes;
  if (!decodeBase64(lines[1], &bytes)) return false;
  // Exactly 2 + 8 + 32 = 42 bytes, with the key id at offset 2 and the key at 10. *key is written
  // only after all the checks.
  if (bytes.size() != kAlgorithmLength + kKeyIdLength + kEd25519KeyLength) return false;
  if (bytes.compare(0, kAlgorithmLength, kPlainAlgorithm) != 0) return false;
  copyInto(&key->keyId, bytes, kAlgorithmLength);
  copyInto(&key->key, bytes, kAlgorithmLength + kKeyIdLength);
  return true;
}

// The decoded block is 2 + 8 + 64 = 74 bytes. The global signature is checked last, so after false
// *signature may be partly filled and must not be used.
bool parseMinisignSignature(const std::string& text, MinisignSignature* signature) {
  const std::vector<std::string> lines = linesOf(text);
  if (lines.size() != 4 || !startsWith(lines[0], kUntrustedPrefix) || !startsWith(lines[2], kTrustedPrefix)) {
    return false;
  }
  std::string bytes;
  if (!decodeBase64(lines[1], &bytes)) return false;
  if (bytes.size() != kAlgorithmLength + kKeyIdLength + kEd25519SignatureLength) return false;
  const std::string algorithm = bytes.substr(0, kAlgorithmLength);
  if (algorithm != kPlainAlgorithm && algorithm != kPrehashedAlgorithm) return false;
  signature->prehashed = algorithm == kPrehashedAlgorithm;
  copyInto(&signature->keyId, bytes, kAlgorithmLength);
  copyInto(&signature->signature, bytes, kAlgorithmLength + kKeyIdLength);
  signature->trustedComment = lines[2].substr(std::strlen(kTrustedPrefix));
  std::string global;
  if (!decodeBase64(lines[3], &global) || global.size() != kEd25519SignatureLength) return false;
  copyInto(&signature->globalSignature, global, 0);
  return true;
}

bool verifyMinisign(const MinisignKey& key, const MinisignSignature& signature, const std::string& message) {
  // The id only picks the key; the proof is in the two signature checks below.
  if (key.keyId != signature.keyId) return false;
  bool signedOk = false;
  if (signature.prehashed) {
    const std::array<uint8_t, kBlake2b512Length> digest = blake2b512(message);
    signedOk = ed25519Verify(key.key, digest.data(), digest.size(), signature.signature);
  } else {
    signedOk = ed25519Verify(key.key, reinterpret_cast<const uint8_t*>(message.data()), message.size(),
                             signature.signature);
  }
  if (!signedOk) return false;
  // The trusted comment is bound to this signature, so neither can be swapped alone.
  std::string global(signature.signature.begin(), signature.signature.end());
  // The signed bytes are the 64 of the signature, then the comment without its prefix or line end:
  // a comment of 20 bytes makes a message of 84.
  global += signature.trustedComment;
  return ed25519Verify(key.key, reinterpret_cast<const uint8_t*>(global.data()), global.size(),
                       signature.globalSignature);
}
