// The run's side of package verification: where the keys and the state are, and
// what is written.
#include "main/verified_package.h"

#include <ctime>

#include "log/run_results.h"
#include "log/update_log.h"
#include "safety/run_names.h"
#include "verify/accepted_seq.h"
#include "verify/package_verification.h"
#include "verify/trusted_keys.h"

bool passPackageVerification(const std::string& root, bool updateMode) {
  VerificationPlaces places;
  places.trustedKeysDir = root + kTrustedKeysDir;
  places.acceptedSeqDir = root + kAcceptedSeqDir;
  places.isRunFile = isNameTheRunWrites;
  const PackageVerdict verdict = verifyPackage(places, std::time(nullptr), updateMode);
  recordPackage(resultPackageOf(verdict));
  // A refusal is told like the other refusals; a verified package only in the log.
  if (verdict.error == nullptr) {
    for (const std::string& line : verdict.lines) writetoLog(line, false);
    return true;
  }
  for (const std::string& line : verdict.lines) writeRefusalLine(line, true);
  recordRefusal(verdict.error);
  return false;
}
