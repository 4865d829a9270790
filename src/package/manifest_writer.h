// nicflash-package manifest: the checksum manifest SHA256SUMS of a package directory, as
// sha256sum writes it and the run reads it.
#pragma once

#include <string>

// Writes dir/SHA256SUMS, prints what it did, and returns the exit status: 0 when written
// or unchanged; 1 when an entry cannot be listed (the refusal's lines on standard output,
// nothing written or removed) or a file cannot be read or written; 2 when dir cannot be
// opened.
int writePackageManifest(const std::string& dir);
