// What a preview found per host and adapter, from the results file of each simulated
// run, and how each host's preview ended.
#pragma once

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "preview/inventory.h"
#include "preview/sandbox.h"

namespace preview {

struct ImagePreview {
  std::string type;  // the flash tool option: bc, mfw1, ..., ib or ib_ipv4n6
  std::string file;
  bool forced = false;
  std::string
      status;  // would-be-offered, file-missing, skipped-by-marker, changed-after-verification, refused
  std::optional<int> toolExitCode;
};

struct AdapterPreview {
  std::string mac;
  std::string deviceId;
  std::optional<std::string> model;
  std::optional<std::string> driverVersion;
  bool libraryReported = false;
  // eligible, downlevel-driver, adapter-down, firmware-too-old, firmware-corrupted,
  // skipped-same-bus (its bus is done through an earlier function), not-reached
  std::string state;
  bool stopsRun = false;  // the run ends at this adapter, before its images
  std::vector<ImagePreview> images;
  std::optional<std::string> crcCheck;
};

struct HostPreview {
  std::string host;
  std::string variant;  // empty, or "copper" / "serdes" when the inventory left it open
  std::string resultsFile;
  std::string finished;  // the version report's finished time as it gives it; empty when none
  std::string error;     // why this host could not be previewed; empty otherwise
  int runExitStatus = -1;
  std::string runOutcome;
  std::vector<AdapterPreview> adapters;
  std::vector<std::string> missingFiles;  // files of the package the run needs and lacks
  bool writesNothing = false;             // the run stops before its first image
};

// What the preview knows of the package it was given.
struct PackageFacts {
  std::string directory;
  std::optional<std::string> buildVersion;
  bool hasTool = true;  // holds the flash tool vtrflsh2
  std::string nicflash;
  std::string mode;
  std::vector<std::string> arguments;
  time_t generated = 0;  // when the preview looked at the version reports
  // The package's verification on this machine: "absent" or "verified" (a refused
  // package is not previewed), and the lines a run would log about it.
  std::string verification = "absent";
  std::vector<std::string> verificationLines;
};

// The preview of one host from its inventory and the sandbox run (the run's results
// file, schema "nicflash.results/1"). `variant` names the assumption of the run, if any.
HostPreview hostPreview(const HostSource& source, const std::string& variant, const SandboxResult& run,
                        const PackageFacts& package);

// A host that was not run: its inventory could not be read or was incomplete.
HostPreview unpreviewedHost(const HostSource& source, const std::string& error);

// Why an inventory cannot be previewed (the version report did not list the adapters);
// empty when it can.
std::string inventoryProblem(const HostInventory& inventory);

// How a host's preview ended, from best to worst.
enum class HostStatus { kReady, kWouldFail, kMissingFiles, kNotPreviewed };

struct HostStatusText {
  HostStatus status;
  const char* word;        // the JSON report's "status"
  const char* summaryKey;  // its key in the JSON report's "summary"
  const char* counted;     // after the count on the console's "Hosts:" line
};
inline constexpr HostStatusText kHostStatusTexts[] = {
    {HostStatus::kReady, "ready", "ready", "ready"},
    {HostStatus::kWouldFail, "would-fail", "would_fail", "would fail"},
    {HostStatus::kMissingFiles, "missing-files", "missing_files", "lacking files"},
    {HostStatus::kNotPreviewed, "error", "not_previewed", "not previewed"},
};

HostStatus hostStatus(const HostPreview& host);
const HostStatusText& hostStatusText(HostStatus status);

// The hosts by name with the worst status of their previews (a host may have two).
std::map<std::string, HostStatus> statusByHost(const std::vector<HostPreview>& hosts);

// Missing files with the hosts that need them, in the order first found.
using MissingFiles = std::vector<std::pair<std::string, std::vector<std::string>>>;
MissingFiles missingByFile(const std::vector<HostPreview>& hosts);

// True when every host was previewed and finds every file it needs.
bool everyFilePresent(const std::vector<HostPreview>& hosts);

}  // namespace preview
