// The checksum manifest SHA256SUMS of a package: the strict subset of what sha256sum
// reads that nicflash accepts.
#pragma once

#include <string>
#include <vector>

#include "nicflash/package_files.h"

// The most a run reads of a manifest.
inline constexpr size_t kMaxManifestBytes = 16 << 20;

struct ManifestEntry {
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::string name;    // a file name in the package directory
};

// Parses the manifest text. False when a line breaks the grammar or repeats a name;
// *badLine is then that line's number, counted from 1 (an empty text fails at line 1).
bool parseManifest(const std::string& text, std::vector<ManifestEntry>* entries, int* badLine);

// True for a name a manifest line may hold: one sha256sum reads back byte for byte (no
// control byte, no leading backslash, not "-") that stays inside the package directory.
bool isListableName(const std::string& name);
