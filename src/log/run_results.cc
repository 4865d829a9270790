// The results record of the current run and the recorder functions that fill it.
#include "log/run_results.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <iterator>
#include <map>

#include "nicflash/exit_status.h"
#include "nicflash/results_words.h"

// Keeps one global record of the run and fills it step by step, so that the results file can be
// made from it at the end. recordRunStart empties the record, recordRunMode and recordDiscovery
// set the mode and the adapters, and later recorders add to what stands there. Recorders that take
// a Device find its adapter by pointer through recordedAdapter, and do nothing when there is none.
// Those pointers are dropped by recordRediscovery and recordRunEnd, so per-device facts must be
// recorded before either.
RunResults runResults;

namespace {

constexpr const char* kAbsent = "NA";
constexpr const char* kUnknownModel = "unknown";

// The version field of each firmware key, in the keys' order.
constexpr std::string Device::*kFirmwareFields[] = {
    &Device::szBootCode, &Device::szMFW,  &Device::szIPMI,  &Device::szASF, &Device::szMBA,   &Device::szUMP,
    &Device::szNCSI,     &Device::szIMFW, &Device::szISCSI, &Device::szEFI, &Device::szFCODE, &Device::szL2T,
};
// The two tables are read with one index, so a key added to one without the other must not
// compile. The check covers the length only: the order has to be kept by hand.
static_assert(std::size(kFirmwareFields) == std::size(kFirmwareKeys));

// Ignores case, so "na" counts as absent too; an empty text does not.
bool isAbsent(const std::string& text) { return strcasecmp(text.c_str(), kAbsent) == 0; }

// Absent versions are left out instead of being stored as "NA", so the result may be shorter than
// the key table but keeps its order.
ResultFirmware firmwareOf(const Device* dev) {
  ResultFirmware firmware;
  for (size_t i = 0; i < std::size(kFirmwareKeys); ++i) {
    const std::string& version = dev->*kFirmwareFields[i];
    if (!isAbsent(version)) firmware.emplace_back(kFirmwareKeys[i], version);
  }
  return firmware;
}

// Whether the adapter is up is derived from the driver version alone: "NA" gives up = false and a
// null version, so the two fields cannot disagree.
void setDriver(ResultAdapter& adapter, const Device* dev) {
  adapter.up = !isAbsent(dev->szDriverVer);
  adapter.driverVersion = adapter.up ? std::optional<std::string>(dev->szDriverVer) : std::nullopt;
}

std::optional<std::string> currentDirectory() {
  std::string buffer(PATH_MAX, '\0');
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return std::nullopt;
  // Cuts the buffer at the terminator getcwd wrote; otherwise the string would keep its full
  // PATH_MAX length with trailing zero bytes.
  buffer.resize(buffer.find('\0'));
  return buffer;
}

constexpr size_t kMachineIdLength = 32;
// More than any identity file holds; a longer one is not an identity.
constexpr size_t kIdentityReadLimit = 256;
constexpr const char* kIdentitySpace = " \t\n\r";

// The file's text with white space trimmed at both ends; null when it cannot be read.
// Non-blocking, so that a FIFO in its place cannot hold the run.
std::optional<std::string> trimmedFile(const char* path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text(kIdentityReadLimit, '\0');
  ssize_t got = read(fd, text.data(), text.size());
  close(fd);
  // Must come before the resize: a result of -1 cast to size_t would ask for an enormous string.
  if (got < 0) return std::nullopt;
  text.resize(static_cast<size_t>(got));
  size_t first = text.find_first_not_of(kIdentitySpace);
  // An empty or blank file gives an empty text, not null, so callers can tell it from an
  // unreadable one.
  if (first == std::string::npos) return std::string();
  // For "abc\n" first is 0 and the last kept position is 2, so the length is 2 + 1 - 0 = 3.
  return text.substr(first, text.find_last_not_of(kIdentitySpace) + 1 - first);
}

bool isMachineId(const std::string& text) {
  return text.size() == kMachineIdLength && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The adapter's update object, made by its first update step.
ResultUpdate* updateOf(const Device* dev) {
  ResultAdapter* adapter = recordedAdapter(dev);
  if (adapter == nullptr) return nullptr;
  if (!adapter->update) adapter->update.emplace();
  return &*adapter->update;
}

}  // namespace

ResultAdapter* recordedAdapter(const Device* dev) {
  if (dev == nullptr) return nullptr;
  for (ResultAdapter& adapter : runResults.adapters) {
    // Compares addresses, not MACs, so two adapters with the same MAC stay apart.
    if (adapter.source == dev) return &adapter;
  }
  return nullptr;
}

ResultHost readHostIdentity(const char* machineIdPath, const char* bootIdPath) {
  ResultHost host;
  struct utsname names {};
  if (uname(&names) == 0) host.name = names.nodename;
  host.machineId = trimmedFile(machineIdPath);
  // The boot id below gets no such check: it is kept as read.
  if (host.machineId && !isMachineId(*host.machineId)) host.machineId.reset();
  host.bootId = trimmedFile(bootIdPath);
  return host;
}

void recordRunStart(const char* version, int argc, const char* const* argv) {
  // Drops everything recorded before, so this call has to precede all other recorders.
  runResults = RunResults();
  runResults.version = version;
  runResults.host = readHostIdentity(kMachineIdPath, kBootIdPath);
  for (int i = 1; i < argc; ++i) runResults.arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  runResults.started = std::time(nullptr);
  runResults.packageDirectory = currentDirectory();
}

void recordRunMode(const char* name, int number, bool updateMode) {
  runResults.mode = name;
  runResults.modeNumber = number;
  runResults.updateMode = updateMode;
}

void recordDiscovery(const DeviceHeadTail* list) {
  runResults.adapters.clear();
  for (const Device* dev = list != nullptr ? list->head : nullptr; dev != nullptr; dev = dev->next) {
    ResultAdapter adapter;
    adapter.source = dev;
    adapter.mac = dev->szMAC;
    adapter.deviceId = dev->szDID;
    // Unlike the "NA" test, this comparison is case-sensitive; the unknown model stays null.
    if (dev->szModel != kUnknownModel) adapter.model = dev->szModel;
    setDriver(adapter, dev);
    adapter.firmware = firmwareOf(dev);
    runResults.adapters.push_back(std::move(adapter));
  }
}

void recordRediscovery(const DeviceHeadTail* list) {
  std::map<std::string, std::vector<const Device*>> byMac;
  for (const Device* dev = list != nullptr ? list->head : nullptr; dev != nullptr; dev = dev->next) {
    byMac[dev->szMAC].push_back(dev);
  }
  std::map<std::string, size_t> taken;
  for (ResultAdapter& adapter : runResults.adapters) {
    adapter.source = nullptr;
    // A MAC that was not found again gets an empty list here, so its firmwareAfter stays null.
    const std::vector<const Device*>& found = byMac[adapter.mac];
    // Counts the adapters already served per MAC. With two adapters sharing a MAC and one record
    // found, the first takes index 0 and the second, with index 1, gets nothing.
    size_t index = taken[adapter.mac]++;
    if (index < found.size()) adapter.firmwareAfter = firmwareOf(found[index]);
  }
}

void recordAdapterIdentity(const Device* dev, bool pciKnown) {
  ResultAdapter* adapter = recordedAdapter(dev);
  if (adapter == nullptr) return;
  setDriver(*adapter, dev);
  // Without known PCI numbers any identity recorded earlier is left as it is.
  if (pciKnown) {
    adapter->pci = ResultPci{dev->vid, dev->did, dev->svid, dev->ssid, dev->busNo, dev->devNo, dev->funcNo};
  }
}

void recordBuildVersion(const std::string& buildVersion) { runResults.buildVersion = buildVersion; }

void recordUpdateSkipped(const Device* dev) {
  if (ResultUpdate* update = updateOf(dev)) {
    *update = ResultUpdate();
    update->skippedSameBus = true;
  }
}

void recordUpdateStart(const Device* dev, const char* eligibility) {
  if (ResultUpdate* update = updateOf(dev)) {
    *update = ResultUpdate();
    // The update was reset just above, so images, stamps and a CRC result recorded before this
    // call are lost; they have to follow it.
    update->eligibility = eligibility;
  }
}

void recordUpdateEndedEarly(const Device* dev) {
  if (ResultUpdate* update = updateOf(dev)) update->endedEarly = true;
}

void recordImage(const Device* dev, ResultImage image) {
  if (ResultUpdate* update = updateOf(dev)) update->images.push_back(std::move(image));
}

void recordSkipMarkerHeld() { runResults.skipMarker = true; }

void recordStampBefore(const Device* dev, const std::optional<std::string>& stamp) {
  if (ResultUpdate* update = updateOf(dev)) update->stampBefore = stamp;
}

void recordStampAfter(const Device* dev, const std::string& buildVersion) {
  if (ResultUpdate* update = updateOf(dev)) update->stampAfter = buildVersion;
}

void recordCrcCheck(const Device* dev, const char* result, std::optional<int> toolExitCode) {
  // Relies on recordRunMode having been called. In update mode only the result word is kept and
  // the exit code is dropped.
  if (!runResults.updateMode) {
    recordOperation(dev, "crc-check", result, toolExitCode);
    return;
  }
  if (ResultUpdate* update = updateOf(dev)) update->crcCheck = result;
}

void recordOperation(const Device* dev, const char* name, const char* result,
                     std::optional<int> toolExitCode) {
  ResultAdapter* adapter = recordedAdapter(dev);
  if (adapter == nullptr) return;
  adapter->operations.push_back(ResultStep{name, result, toolExitCode});
}

void recordRebootRequired() { runResults.rebootRequired = true; }

void recordRefusal(const char* error) { runResults.error = error; }

void recordPackage(ResultPackage package) { runResults.package = std::move(package); }

ResultPackage resultPackageOf(const PackageVerdict& verdict) {
  ResultPackage result;
  result.manifest = verdict.manifest;
  result.manifestSha256 = verdict.manifestSha256;
  result.filesVerified = verdict.filesVerified;
  result.signature = verdict.signature;
  // If a name is listed twice, the later entry's digest wins.
  for (const ManifestEntry& entry : verdict.entries) result.digests[entry.name] = entry.sha256;
  // Both conditions must hold: an absent manifest without an error does not count as verified.
  result.verified = verdict.error == nullptr && verdict.manifest == kManifestVerified;
  return result;
}

bool packageWasVerified() { return runResults.package && runResults.package->verified; }

std::optional<std::string> verifiedDigestOf(const std::string& name) {
  // Null here means the package was not verified, below that the name is not listed;
  // packageWasVerified tells the two apart.
  if (!packageWasVerified()) return std::nullopt;
  const auto digest = runResults.package->digests.find(name);
  if (digest == runResults.package->digests.end()) return std::nullopt;
  return digest->second;
}

void recordStopSignal(int sig) { runResults.interruptedBySignal = sig; }

void recordFileLeft(const std::string& name) { runResults.filesLeft.push_back(name); }

const char* outcomeOf(int exitStatus) {
  switch (exitStatus) {
    case kExitOk:
      return kOutcomeSuccess;
    case kExitNoAdapters:
      return kOutcomeNoAdapter;
    case kExitAdapterState:
      return kOutcomeAdapterState;
    // Every status not named above counts as failed.
    default:
      return kOutcomeFailed;
  }
}

void recordRunEnd(const std::string& logPath, int exitStatus, const char* outcome) {
  runResults.finished = std::time(nullptr);
  runResults.log = logPath;
  runResults.exitStatus = exitStatus;
  runResults.outcome = outcome;
  // From here on recordedAdapter finds nothing, so a late per-device recorder cannot change the
  // closed record or match a stale address.
  for (ResultAdapter& adapter : runResults.adapters) adapter.source = nullptr;
}
