// The package's verdict, judged once outside the sandboxes with the runs' own checks, and
// the manifest each host's scratch copy gets in place of the package's own.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "preview/sandbox.h"
#include "verify/package_verification.h"

namespace preview {

// Judges the package in packageDir as a run on this machine would, against the keys in
// trustedKeysDir, without the replay guard: a preview accepts no sequence number. The
// names a run writes need no listing, as in the run. A directory given on the command
// line is judged as nicflash-package check judges it: owners reads "root or the user who
// runs the preview".
PackageVerdict judgePackage(const std::string& packageDir, const std::string& trustedKeysDir,
                            KeyOwners owners = KeyOwners::kRoot);

// The manifest text of a scratch copy: the entries as sha256sum writes them, a name in
// `replaced` with the digest given there, or left out when that digest is empty (a file
// the copy does not hold).
std::string scratchManifest(const std::vector<ManifestEntry>& entries,
                            const std::map<std::string, std::string>& replaced);

// The manifest of setup's scratch copies: the program and the flash tool the preview puts
// there with their own digests, no management library; false with the reason when one
// cannot be read.
bool scratchManifestOf(const std::vector<ManifestEntry>& entries, const SandboxSetup& setup,
                       std::string* text, std::string* err);

}  // namespace preview
