// The package entries a preview hands to its runs, opened while the preview still has
// root's rights without ever following a link out of the package.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace preview {

// One package file the runs get, as the run would read it (a link inside the package as
// its target). The descriptor stays open for the whole preview.
struct PackageFile {
  std::string name;
  int fd = -1;
  mode_t mode = 0;
  off_t size = 0;
  uid_t uid = 0;  // its owner and group
  gid_t gid = 0;
};

struct PackageEntries {
  std::vector<PackageFile> files;  // sorted by name
  int program = -1;                // the package's nicflash when the runs use it; else -1
  int buildVersion = -1;           // BuildVersion.txt; -1 when the package has none
  std::string refused;             // the first entry that stops the preview; empty: none
};

// Opens every entry of the package the runs use: all but the flash tool, management
// libraries, the manifest and its signature, and the names a run writes; the package's
// nicflash only with `packageProgram`. A subdirectory, and a name whose target does not
// exist, are left out. A link leading outside the package, a FIFO, socket or device,
// sets `refused` and opens nothing more. False with the reason when the directory
// cannot be read.
bool openPackageEntries(const std::string& packageDir, bool packageProgram, PackageEntries* entries,
                        std::string* err);

// Closes every descriptor of `entries`.
void closePackageEntries(PackageEntries* entries);

// The path that opens a new, independent description of an open descriptor's file.
std::string descriptorPath(int fd);

}  // namespace preview
