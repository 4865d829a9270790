// nicflash-package check: a package judged as a run on a server would judge it, without
// running anything or writing anything.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "log/run_results.h"

struct CheckOptions {
  std::string packageDir = ".";
  std::string trustedKeysDir;            // empty: the server's place, kTrustedKeysDir
  std::vector<std::string> trustedKeys;  // when given, exactly these key files
  std::string acceptedSeqDir;            // empty: no replay guard
  std::time_t at = 0;                    // the time the expiry is judged at
  bool json = false;
};

struct CheckReport {
  const char* error = nullptr;           // the results file's error word; null when accepted
  std::vector<std::string> lines;        // each a whole line, with its line end
  std::optional<ResultPackage> package;  // null when a group before the verification refused
};

// The package directory, unsafe entries at temporary names and the flash tool's trust,
// then every verification group, in the run's order. False with the reason when the
// package directory cannot be opened.
bool checkPackage(const CheckOptions& options, CheckReport* report, std::string* err);

// What check prints: the lines and the verdict line, or with json one object.
std::string checkOutput(const CheckReport& report, bool json);
