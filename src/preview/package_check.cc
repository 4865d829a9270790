// The package's verdict for the whole preview, and its scratch copies' manifest.
#include "preview/package_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>

#include "nicflash/package_files.h"
#include "safety/run_names.h"
#include "verify/crypto.h"

namespace preview {
namespace {

constexpr const char* kProgramName = "nicflash";

// `reason` keeps "cannot open" unless the file opens and hashing replaces it. The descriptor is
// closed on success and failure alike.
bool digestOf(const std::string& path, std::string* digest, std::string* err) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string reason = "cannot open";
  bool ok = fd >= 0 && sha256OfDescriptor(fd, digest, &reason);
  if (fd >= 0) close(fd);
  if (!ok) *err = "cannot read " + path + ": " + reason;
  return ok;
}

}  // namespace

PackageVerdict judgePackage(const std::string& packageDir, const std::string& trustedKeysDir,
                            KeyOwners owners) {
  VerificationPlaces places;
  places.packageDir = packageDir;
  places.trustedKeysDir = trustedKeysDir;
  places.keyOwners = owners;
  places.isRunFile = isNameTheRunWrites;
  return verifyPackage(places, std::time(nullptr), false);
}

// Output follows the order of `entries`; a name found only in `replaced` adds no line.
std::string scratchManifest(const std::vector<ManifestEntry>& entries,
                            const std::map<std::string, std::string>& replaced) {
  std::string text;
  for (const ManifestEntry& entry : entries) {
    auto found = replaced.find(entry.name);
    // A replacement wins over the listed digest, even an empty one, which then drops the line
    // below.
    const std::string& digest = found == replaced.end() ? entry.sha256 : found->second;
    if (!digest.empty()) text += digest + "  " + entry.name + "\n";
  }
  return text;
}

bool scratchManifestOf(const std::vector<ManifestEntry>& entries, const SandboxSetup& setup,
                       std::string* text, std::string* err) {
  std::map<std::string, std::string> replaced;
  // Both digests are needed before `text` is written, so a failure leaves it unchanged.
  if (!digestOf(setup.nicflash, &replaced[kProgramName], err) ||
      !digestOf(setup.simTool, &replaced[kToolName], err))
    return false;
  // The empty digest makes scratchManifest omit each entry whose name starts with the library
  // prefix.
  for (const ManifestEntry& entry : entries) {
    if (entry.name.rfind(kLibraryPrefix, 0) == 0) replaced[entry.name] = "";
  }
  *text = scratchManifest(entries, replaced);
  return true;
}

}  // namespace preview
