// A host's adapters as its version report's results file describes them, and finding
// those files on the command line and in fetched directories.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "results/results_record.h"

namespace preview {

// A results file is a few kilobytes per adapter; anything far larger is not one, whether
// fetched from a host or left by a sandboxed run.
inline constexpr std::uintmax_t kMaxResultsBytes = results::kFileLimit;

struct PciIdentity {
  uint32_t vendor = 0, device = 0, subsystemVendor = 0, subsystem = 0;
  uint32_t bus = 0, deviceNumber = 0, function = 0;
};

struct InventoryAdapter {
  std::string mac;       // as the listing printed it
  std::string deviceId;  // the listing's text
  std::optional<std::string> model;
  std::optional<std::string> driverVersion;  // none: the adapter is down ("NA")
  std::optional<PciIdentity> pci;            // none: the management library gave none
  // Installed images: results key ("bc", "mfw", ...) and version, ordered by key.
  std::vector<std::pair<std::string, std::string>> firmware;
  // Whether the listing marks the SerDes variant; none when the results do not say.
  std::optional<bool> serdes;
};

struct HostInventory {
  std::string host;
  std::string resultsFile;
  std::string finished;  // UTC time of the version report, to pick the newest
  std::string outcome;   // the version report's own outcome
  std::vector<InventoryAdapter> adapters;
};

// Reads one results file of a version report ("nicflash.results/1"); false with the
// reason (naming the field) when it is not one or a value cannot stand for an adapter.
bool parseVersionReport(const std::string& text, HostInventory* inventory, std::string* err);
bool readVersionReport(const std::string& path, HostInventory* inventory, std::string* err);

// One host to preview: its inventory, or why there is none.
struct HostSource {
  std::string host;
  HostInventory inventory;
  std::string error;  // empty when the inventory was read
};

// Turns the command line's results arguments into hosts, in argument order. A file is
// one host, named by the file ("web1.json": web1) or, for the tool's own names
// (korvfwup*.json), by its directory. A directory holds one subdirectory per host (as
// fetched to <dir>/<host>/...), searched below for results files, and may hold results
// files itself; a host's newest version report is used. False (with the reason) when an
// argument cannot be read or two arguments name the same host.
bool collectHosts(const std::vector<std::string>& arguments, std::vector<HostSource>* hosts,
                  std::string* err);

}  // namespace preview
