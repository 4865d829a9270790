// Whether a package may be handed to the flash tool: its checksum manifest, its
// signature by a trusted key, and the replay guard, judged before anything runs.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "nicflash/results_words.h"
#include "verify/manifest.h"
#include "verify/trusted_keys.h"

struct VerificationPlaces {
  std::string packageDir = ".";
  std::string trustedKeysDir;
  KeyOwners keyOwners = KeyOwners::kRoot;  // who may own trustedKeysDir and its keys
  // When not empty, exactly these key files are trusted, in place of trustedKeysDir.
  std::vector<std::string> trustedKeyFiles;
  // Where accepted sequence numbers are kept; empty leaves the replay guard out (a
  // preview judges a package for other machines).
  std::string acceptedSeqDir;
  // Names the run itself writes in the package directory, which need no listing.
  bool (*isRunFile)(const std::string& name) = nullptr;
};

struct SignatureFacts {
  std::string keyId;  // 16 upper-case hexadecimal digits
  std::string trustedComment;
  std::optional<uint64_t> seq;
  std::optional<std::string> expires;  // as the comment gives it
};

struct PackageVerdict {
  const char* error = nullptr;  // null when the package may be used
  // A refusal's lines, sorted where there are several; otherwise the log's lines.
  std::vector<std::string> lines;
  std::string manifest = kManifestAbsent;  // kManifestAbsent, kManifestVerified, or the refusal's error
  std::optional<std::string> manifestSha256;
  int filesVerified = 0;
  std::optional<SignatureFacts> signature;  // only a verified one
  std::vector<ManifestEntry> entries;       // the manifest, once it parsed
  // The key whose verified seq is higher than the one accepted so far: to be recorded.
  std::optional<std::string> seqToRecord;
};

// Judges the package in places.packageDir at time now. With recordSeq (the update modes)
// the seq to record is recorded once everything passed, as recordAcceptedSeq does.
PackageVerdict verifyPackage(const VerificationPlaces& places, std::time_t now, bool recordSeq);

// Records the verdict's seq to record in places.acceptedSeqDir; a record that cannot be
// written turns the verdict into a refusal (false). True when there is nothing to record.
bool recordAcceptedSeq(const VerificationPlaces& places, PackageVerdict* verdict);

// The manifest's digest of name, or empty when it has none.
std::optional<std::string> manifestDigestOf(const std::vector<ManifestEntry>& entries,
                                            const std::string& name);
