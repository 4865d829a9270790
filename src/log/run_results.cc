// The results record of the current run and the recorder functions that fill it.
#include "log/run_results.h"

#include <strings.h>
#include <unistd.h>

#include <climits>
#include <map>

#include "nicflash/exit_status.h"

RunResults runResults;

namespace {

constexpr const char* kAbsent = "NA";
constexpr const char* kUnknownModel = "unknown";

// The version fields in the order of the results file, with their keys.
struct FirmwareField {
  const char* key;
  std::string Device::*version;
};

constexpr FirmwareField kFirmwareFields[] = {
    {"bc", &Device::szBootCode}, {"mfw", &Device::szMFW},     {"ipmi", &Device::szIPMI},
    {"asf", &Device::szASF},     {"mba", &Device::szMBA},     {"ump", &Device::szUMP},
    {"ncsi", &Device::szNCSI},   {"imfw", &Device::szIMFW},   {"iscsi", &Device::szISCSI},
    {"efi", &Device::szEFI},     {"fcode", &Device::szFCODE}, {"l2t", &Device::szL2T},
};

bool isAbsent(const std::string& text) { return strcasecmp(text.c_str(), kAbsent) == 0; }

ResultFirmware firmwareOf(const Device* dev) {
  ResultFirmware firmware;
  for (const FirmwareField& field : kFirmwareFields) {
    const std::string& version = dev->*field.version;
    if (!isAbsent(version)) firmware.emplace_back(field.key, version);
  }
  return firmware;
}

void setDriver(ResultAdapter& adapter, const Device* dev) {
  adapter.up = !isAbsent(dev->szDriverVer);
  adapter.driverVersion = adapter.up ? std::optional<std::string>(dev->szDriverVer) : std::nullopt;
}

std::optional<std::string> currentDirectory() {
  std::string buffer(PATH_MAX, '\0');
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return std::nullopt;
  buffer.resize(buffer.find('\0'));
  return buffer;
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
    if (adapter.source == dev) return &adapter;
  }
  return nullptr;
}

void recordRunStart(const char* version, int argc, const char* const* argv) {
  runResults = RunResults();
  runResults.version = version;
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
    const std::vector<const Device*>& found = byMac[adapter.mac];
    size_t index = taken[adapter.mac]++;
    if (index < found.size()) adapter.firmwareAfter = firmwareOf(found[index]);
  }
}

void recordAdapterIdentity(const Device* dev, bool pciKnown) {
  ResultAdapter* adapter = recordedAdapter(dev);
  if (adapter == nullptr) return;
  setDriver(*adapter, dev);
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
    update->eligibility = eligibility;
  }
}

void recordUpdateEndedEarly(const Device* dev) {
  if (ResultUpdate* update = updateOf(dev)) update->endedEarly = true;
}

void recordImage(const Device* dev, ResultImage image) {
  if (ResultUpdate* update = updateOf(dev)) update->images.push_back(std::move(image));
}

void recordCrcCheck(const Device* dev, const char* result, std::optional<int> toolExitCode) {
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

void recordStopSignal(int sig) { runResults.interruptedBySignal = sig; }

const char* outcomeOf(int exitStatus) {
  switch (exitStatus) {
    case kExitOk:
      return "success";
    case kExitNoAdapters:
      return "no-adapter";
    case kExitAdapterState:
      return "adapter-state";
    default:
      return "failed";
  }
}

void recordRunEnd(const std::string& logPath, int exitStatus, const char* outcome) {
  runResults.finished = std::time(nullptr);
  runResults.log = logPath;
  runResults.exitStatus = exitStatus;
  runResults.outcome = outcome;
  for (ResultAdapter& adapter : runResults.adapters) adapter.source = nullptr;
}
