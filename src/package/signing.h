// nicflash-package sign: SHA256SUMS signed by Debian's minisign, with a trusted comment of
// one fixed form, once the manifest still matches the directory.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

struct SignOptions {
  std::string secretKey;
  std::optional<uint64_t> seq;  // none with --no-seq
  std::optional<std::time_t> expires;
  std::optional<std::string> comment;
  std::string packageDir = ".";
};

// "seq=N", " expires=YYYY-MM-DDTHH:MM:SSZ", " " and the comment, those that are given;
// "nicflash-package" when none is.
std::string trustedCommentOf(const SignOptions& options);

// Why text cannot go into the trusted comment (a seq= or expires= word, a tab, a line end
// or another control byte), or empty when it can.
std::string commentFault(const std::string& text);

// Checks the manifest against the directory, runs minisign and prints the outcome;
// returns the exit status (1 for a manifest that no longer matches or a failed minisign,
// 2 for a directory that cannot be opened or a missing minisign).
int signPackage(const SignOptions& options);
