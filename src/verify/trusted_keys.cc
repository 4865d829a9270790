// Trusted keys: root's files in root's directory, one file per key id.
#include "verify/trusted_keys.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "verify/small_files.h"

namespace {

// Collects minisign public keys from a directory or from named files, and gives none at all once
// one path is in doubt. loadTrustedKeys judges the parent directory, then the opened directory,
// then each key file in it; loadTrustedKeyFiles judges the files alone. Both gather keys and
// refused paths in one TrustedKeys, and settle then looks for repeated key ids, clears the keys if
// needed and sorts the lists.
constexpr const char* kKeySuffix = ".pub";

bool isKeyFileName(const std::string& name) {
  const std::string suffix = kKeySuffix;
  // A name that is just the suffix, or that starts with a dot, is ignored and not reported as
  // unsafe.
  return name.size() > suffix.size() && name[0] != '.' &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Only root (or, where asked, the effective user) may have a say in what is trusted.
bool isRootsOnly(const struct stat& st, KeyOwners owners) {
  const bool owner = st.st_uid == 0 || (owners == KeyOwners::kRootOrEffectiveUser && st.st_uid == geteuid());
  return owner && !isWritableByOthers(st);
}

bool isSafeDirectory(const std::string& path, KeyOwners owners) {
  struct stat st;
  return entryStatus(AT_FDCWD, path, &st) && S_ISDIR(st.st_mode) && isRootsOnly(st, owners);
}

// "/a/keys" gives "/a", "/keys" gives "/" and a bare "keys" gives ".".
std::string parentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// One key file, read without following a link; false when it cannot be trusted.
bool loadKeyFile(int dirFd, const std::string& name, KeyOwners owners, MinisignKey* key) {
  struct stat st;
  if (!entryStatus(dirFd, name, &st) || !S_ISREG(st.st_mode) || !isRootsOnly(st, owners)) return false;
  std::string text, err;
  // Ownership is judged again because st now describes the file that was opened, which may have
  // replaced the one looked at above.
  if (!readSmallFile(dirFd, name, kMaxPublicKeyFileBytes, &text, &st, &err) || !isRootsOnly(st, owners))
    return false;
  return parseMinisignKey(text, key);
}

// Two files of one key id: which of them the run would take is no one's decision.
void settle(TrustedKeys* found) {
  std::map<KeyId, std::vector<std::string>> byKeyId;
  for (const TrustedKey& key : found->keys) byKeyId[key.key.keyId].push_back(key.path);
  for (auto& [keyId, paths] : byKeyId) {
    if (paths.size() < 2) continue;
    std::sort(paths.begin(), paths.end());
    found->repeated.push_back(RepeatedKey{keyIdText(keyId), paths});
  }
  std::sort(found->repeated.begin(), found->repeated.end(),
            [](const RepeatedKey& a, const RepeatedKey& b) { return a.paths[0] < b.paths[0]; });
  std::sort(found->unsafe.begin(), found->unsafe.end());
  // All or nothing: three good keys beside one group-writable key file leave no key.
  if (!found->unsafe.empty() || !found->repeated.empty()) found->keys.clear();
  std::sort(found->keys.begin(), found->keys.end(),
            [](const TrustedKey& a, const TrustedKey& b) { return a.path < b.path; });
}

}  // namespace

TrustedKeys loadTrustedKeys(const std::string& dir, KeyOwners owners) {
  TrustedKeys found;
  struct stat st;
  // Only a missing directory means "no keys"; after another failure the checks below go on. errno
  // must be read before any other call can change it.
  if (!entryStatus(AT_FDCWD, dir, &st) && errno == ENOENT) return found;
  // Whoever can write the parent could swap the whole directory, so the parent is judged first.
  if (!isSafeDirectory(parentOf(dir), owners)) {
    found.unsafe.push_back(parentOf(dir));
    return found;
  }
  // Owner and mode are taken from the open descriptor, so the directory judged is the one that is
  // read.
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0 || fstat(dirFd, &st) != 0 || !isRootsOnly(st, owners)) {
    if (dirFd >= 0) close(dirFd);
    found.unsafe.push_back(dir);
    return found;
  }
  // Once this succeeds, the stream owns dirFd and closedir closes it; until then each early return
  // must close it.
  DIR* stream = fdopendir(dirFd);
  if (stream == nullptr) {
    close(dirFd);
    found.unsafe.push_back(dir);
    return found;
  }
  while (const dirent* entry = readdir(stream)) {
    const std::string name = entry->d_name;
    if (!isKeyFileName(name)) continue;
    const std::string path = dir + "/" + name;
    MinisignKey key;
    if (!loadKeyFile(dirfd(stream), name, owners, &key)) {
      found.unsafe.push_back(path);
      continue;
    }
    found.keys.push_back(TrustedKey{path, key});
  }
  closedir(stream);
  settle(&found);
  return found;
}

TrustedKeys loadTrustedKeyFiles(const std::vector<std::string>& paths) {
  TrustedKeys found;
  std::set<std::string> seen;
  for (const std::string& path : paths) {
    // Without this, settle would see the same key id twice and clear every key.
    if (!seen.insert(path).second) continue;  // one file named twice is one key
    MinisignKey key;
    if (loadKeyFile(AT_FDCWD, path, KeyOwners::kRootOrEffectiveUser, &key)) {
      found.keys.push_back(TrustedKey{path, key});
    } else {
      found.unsafe.push_back(path);
    }
  }
  settle(&found);
  return found;
}
