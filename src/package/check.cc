// The run's own groups over a package directory, and what check prints of them.
#include "package/check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/text_format.h"
#include "log/results_json.h"
#include "nicflash/package_files.h"
#include "safety/package_safety.h"
#include "safety/run_names.h"
#include "verify/accepted_seq.h"
#include "verify/package_verification.h"
#include "verify/trusted_keys.h"

namespace {

// Judges a package directory in two stages that fill one CheckReport: first the package groups,
// which look at the process's current directory, then verifyPackage, which is given the directory
// as a path. The second stage runs only when the first found no fault. checkPackage's return value
// says whether the judging could be done at all, so a refused package still gives true and is told
// by a non-null error. checkOutput then turns the report into text or one JSON object.
constexpr const char* kAccepted = "nicflash-package: the package would be accepted.\n";
constexpr const char* kRefused = "nicflash-package: the package would be refused (%s).\n";

// The package directory's own groups judge the current directory: they are run from
// inside it, and the caller's directory is taken back after.
bool packageGroupFaults(int packageFd, CheckReport* report, std::string* err) {
  // Kept as a descriptor so that fchdir can come back without a path lookup. Relative paths used
  // later, such as packageDir, need the caller's directory again.
  const int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (back < 0 || fchdir(packageFd) != 0) {
    *err = std::strerror(errno);
    // The reason is copied first, because close may change errno.
    if (back >= 0) close(back);
    return false;
  }
  // As the run starts the flash tool.
  const std::string toolPath = std::string("./") + kToolName;
  for (const PackageFaultGroup& group : packageFaultGroups()) {
    std::vector<std::string> lines = group.faults(toolPath.c_str());
    // The first group with a line decides the error word, and the groups after it do not run.
    if (lines.empty()) continue;
    report->error = group.error;
    report->lines = std::move(lines);
    break;
  }
  // Failing to get back fails the whole check, even when no group found a fault.
  const bool returned = fchdir(back) == 0;
  if (!returned) *err = std::strerror(errno);
  close(back);
  return returned;
}

}  // namespace

bool checkPackage(const CheckOptions& options, CheckReport* report, std::string* err) {
  *report = CheckReport();
  const int packageFd = open(options.packageDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (packageFd < 0) {
    *err = std::strerror(errno);
    return false;
  }
  const bool judged = packageGroupFaults(packageFd, report, err);
  close(packageFd);
  if (!judged) return false;
  // A refusal here is a finished judgement, so it returns true with package left empty.
  if (report->error != nullptr) return true;

  VerificationPlaces places;
  places.packageDir = options.packageDir;
  places.trustedKeysDir = options.trustedKeysDir.empty() ? kTrustedKeysDir : options.trustedKeysDir;
  // Run by a controller's or an engineer's user: what root would own, that user may.
  places.keyOwners = KeyOwners::kRootOrEffectiveUser;
  places.trustedKeyFiles = options.trustedKeys;
  places.acceptedSeqDir = options.acceptedSeqDir;
  places.isRunFile = isNameTheRunWrites;
  const PackageVerdict verdict = verifyPackage(places, options.at, false);
  report->error = verdict.error;
  report->lines = verdict.lines;
  report->package = resultPackageOf(verdict);
  return true;
}

std::string checkOutput(const CheckReport& report, bool json) {
  if (!json) {
    std::string out;
    for (const std::string& line : report.lines) out += line;
    out += report.error == nullptr ? std::string(kAccepted) : strprintf(kRefused, report.error);
    return out;
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["accepted"] = report.error == nullptr;
  // A null char pointer cannot become a JSON string, so acceptance writes JSON null explicitly.
  out["error"] =
      report.error == nullptr ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(report.error);
  nlohmann::ordered_json lines = nlohmann::ordered_json::array();
  for (const std::string& line : report.lines) {
    // Drops one line end at most: "a\n" becomes "a", and an empty line stays as it is.
    lines.push_back(!line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line);
  }
  out["lines"] = lines;
  out["package"] = packageJson(report.package);
  // With the default handler, dump throws on text that is not valid UTF-8; replace writes U+FFFD
  // in its place.
  return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
