// Reading a public key file for its key id.
#include "package/keys.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "verify/minisign.h"
#include "verify/small_files.h"

bool keyIdOfFile(const std::string& path, std::string* keyId) {
  std::string text, err;
  struct stat st;
  MinisignKey key;
  if (!readSmallFile(AT_FDCWD, path, kMaxPublicKeyFileBytes, &text, &st, &err) ||
      !parseMinisignKey(text, &key)) {
    return false;
  }
  *keyId = keyIdText(key.keyId);
  return true;
}
