// The run's side of package verification: where the keys and the state are, which names
// are the run's own, and what is written.
#include "main/verified_package.h"

#include <cctype>
#include <ctime>

#include "exec/package_safety.h"
#include "log/run_results.h"
#include "log/update_log.h"
#include "verify/accepted_seq.h"
#include "verify/package_verification.h"
#include "verify/trusted_keys.h"

namespace {

constexpr const char* kLogStem = "korvfwup";
constexpr const char* kLogSuffixes[] = {".log", ".json"};
constexpr const char* kResultsLink = "korvfwup-last.json";
constexpr const char* kHiddenResultsPrefix = ".korvfwup";
constexpr const char* kHiddenResultsSuffix = ".tmp";

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// korvfwup.log, korvfwup001.log ... and the results file beside each.
bool isLogOrResultsName(const std::string& name) {
  const std::string stem = kLogStem;
  if (name.compare(0, stem.size(), stem) != 0) return false;
  for (const char* suffix : kLogSuffixes) {
    if (!endsWith(name, suffix)) continue;
    const std::string number =
        name.substr(stem.size(), name.size() - stem.size() - std::string(suffix).size());
    if (number.empty()) return true;
    if (number.size() < 3) return false;
    for (char c : number) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
  }
  return false;
}

ResultPackage resultOf(const PackageVerdict& verdict) {
  ResultPackage result;
  result.manifest = verdict.manifest;
  result.manifestSha256 = verdict.manifestSha256;
  result.filesVerified = verdict.filesVerified;
  result.signature = verdict.signature;
  for (const ManifestEntry& entry : verdict.entries) result.digests[entry.name] = entry.sha256;
  return result;
}

}  // namespace

bool isNameTheRunWrites(const std::string& name) {
  if (isTemporaryFileName(name) || isLogOrResultsName(name) || name == kResultsLink) return true;
  return name.compare(0, std::string(kHiddenResultsPrefix).size(), kHiddenResultsPrefix) == 0 &&
         endsWith(name, kHiddenResultsSuffix);
}

bool passPackageVerification(const std::string& root, bool updateMode) {
  VerificationPlaces places;
  places.trustedKeysDir = root + kTrustedKeysDir;
  places.acceptedSeqDir = root + kAcceptedSeqDir;
  places.isRunFile = isNameTheRunWrites;
  const PackageVerdict verdict = verifyPackage(places, std::time(nullptr), updateMode);
  recordPackage(resultOf(verdict));
  // A refusal is told like the other refusals; a verified package only in the log.
  if (verdict.error == nullptr) {
    for (const std::string& line : verdict.lines) writetoLog(line, false);
    return true;
  }
  for (const std::string& line : verdict.lines) writeRefusalLine(line, true);
  recordRefusal(verdict.error);
  return false;
}
