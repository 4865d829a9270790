// The minisign public keys this machine trusts for packages, from a directory only root
// can change.
#pragma once

#include <string>
#include <vector>

#include "verify/minisign.h"

inline constexpr const char* kTrustedKeysDir = "/etc/nicflash/trusted-keys";

struct TrustedKey {
  std::string path;  // absolute
  MinisignKey key;
};

// The files that hold one key id, when there are several.
struct RepeatedKey {
  std::string keyId;               // as keyIdText gives it
  std::vector<std::string> paths;  // sorted, two or more
};

struct TrustedKeys {
  std::vector<TrustedKey> keys;  // empty when anything below is found
  // Paths that make every key untrustworthy, sorted: the directory or its parent when
  // another user can change it, a *.pub file that another user owns or can write or that
  // is not a link-free regular minisign public key.
  std::vector<std::string> unsafe;
  // Key ids held by more than one file, by their first path.
  std::vector<RepeatedKey> repeated;
};

// Whose files and directories may hold the keys.
enum class KeyOwners {
  kRoot,                 // a server's: only root may have a say in what it trusts
  kRootOrEffectiveUser,  // a controller or an engineer's machine, run as a user
};

// The *.pub files of dir (other names are ignored). A missing directory holds no keys.
TrustedKeys loadTrustedKeys(const std::string& dir, KeyOwners owners = KeyOwners::kRoot);
// Exactly the key files named: each a link-free regular minisign public key file of root
// or the effective user that neither group nor others can write; no directory rule.
TrustedKeys loadTrustedKeyFiles(const std::vector<std::string>& paths);
