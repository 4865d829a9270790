// The run's side of package verification: where the keys and the state are, and
// what is written.
#include "main/verified_package.h"

#include <ctime>

#include "exec/stop_signals.h"
#include "log/run_results.h"
#include "safety/run_names.h"
#include "verify/accepted_seq.h"
#include "verify/package_verification.h"
#include "verify/trusted_keys.h"

RefusalFinding packageVerificationFinding(const std::string& root, bool updateMode) {
  VerificationPlaces places;
  places.trustedKeysDir = root + kTrustedKeysDir;
  places.acceptedSeqDir = root + kAcceptedSeqDir;
  places.isRunFile = isNameTheRunWrites;
  PackageVerdict verdict = verifyPackage(places, std::time(nullptr), false);
  // A stop signal noted by now ends the run as interrupted: this package's seq is not
  // accepted, as it ran nothing.
  if (updateMode && verdict.error == nullptr && !runInterrupted()) recordAcceptedSeq(places, &verdict);
  recordPackage(resultPackageOf(verdict));
  return {verdict.error, std::move(verdict.lines)};
}
