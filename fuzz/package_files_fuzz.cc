// The package files that come with a package: SHA256SUMS, its signature, a trusted
// comment. The first byte picks the reader; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "verify/manifest.h"
#include "verify/minisign.h"
#include "verify/trusted_comment.h"

namespace {

void checkManifest(const std::string& text) {
  std::vector<ManifestEntry> entries;
  int badLine = 0;
  if (!parseManifest(text, &entries, &badLine)) {
    if (badLine < 1) std::abort();
    return;
  }
  std::set<std::string> names;
  for (const ManifestEntry& entry : entries) {
    // What was accepted stays a plain name in the package directory.
    if (entry.sha256.size() != 64 || entry.name.empty() || entry.name.size() > 255) std::abort();
    if (entry.name.find('/') != std::string::npos || entry.name == "." || entry.name == "..") std::abort();
    if (!names.insert(entry.name).second) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      checkManifest(text);
      break;
    case 1: {
      MinisignSignature signature;
      if (parseMinisignSignature(text, &signature)) {
        MinisignKey key;
        key.keyId = signature.keyId;
        verifyMinisign(key, signature, text);
      }
      break;
    }
    case 2: {
      MinisignKey key;
      parseMinisignKey(text, &key);
      break;
    }
    default: {
      TrustedCommentWords words;
      parseTrustedComment(text, &words);
      break;
    }
  }
  return 0;
}
