// Simulated libzvmapi.so.6: the management library's calls answered from the machine
// description. The description is parsed once and again only when its file changes.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "nicflash/zvmapi.h"
#include "sim/machine.h"

namespace {

// Answers the ZVmapi calls from one process-wide Library, which current() brings up to date before
// its data is read. Adapters are reached through known, so one that the description does not mark
// for the library stays invisible to callers. After its argument checks a call asks injected() for
// a configured status, and a nonzero one ends the call before any output is written.
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kNotFound = 2;

// The pointers in known lead into machine, so the two must be replaced together. A size of -1
// records that the description file was absent at the last load.
struct Library {
  std::string path;
  struct timespec mtime {};
  off_t size = -1;
  bool loaded = false;
  sim::Machine machine;
  std::vector<sim::Adapter*> known;  // the adapters the library reports, in description order
};

Library& library() {
  static Library lib;
  return lib;
}

// Loads the description on first use and whenever its file has changed since.
// A missing file is a machine without adapters; a broken one is reported once.
Library& current() {
  // The reference stays the same for the whole process, but a reload replaces the adapters behind
  // it. Adapter pointers from an earlier call must not be kept across a later one.
  Library& lib = library();
  std::string path = sim::machinePath();
  struct stat st {};
  bool present = stat(path.c_str(), &st) == 0;
  // A file that stays absent matches the stored size of -1 and causes no reload; one that appears
  // or vanishes does. The state directory is not part of this test, so a change there alone does
  // not trigger a load.
  bool same = lib.loaded && lib.path == path && present == (lib.size >= 0) &&
              (!present || (st.st_size == lib.size && st.st_mtim.tv_sec == lib.mtime.tv_sec &&
                            st.st_mtim.tv_nsec == lib.mtime.tv_nsec));
  if (same) return lib;
  lib.path = path;
  lib.size = present ? st.st_size : -1;
  lib.mtime = present ? st.st_mtim : timespec{};
  // Set before parsing, so a broken description also counts as loaded and its error is not printed
  // again until the file changes.
  lib.loaded = true;
  lib.machine = sim::Machine();
  lib.known.clear();
  std::string err;
  if (present && (!sim::loadMachine(path, &lib.machine, &err) ||
                  !sim::applyState(&lib.machine, sim::stateDir(), &err))) {
    std::fprintf(stderr, "libzvmapi (simulated): %s\n", err.c_str());
    // Drops whatever was filled in before the error, leaving a machine without adapters.
    lib.machine = sim::Machine();
  }
  // Runs after the machine has its final content, because the stored addresses must stay valid
  // until the next reload.
  for (sim::Adapter& a : lib.machine.adapters) {
    if (a.library) lib.known.push_back(&a);
  }
  return lib;
}

// The injected status of a call, 0 when it works.
uint32_t injected(const char* call) {
  for (const sim::LibraryFailure& f : current().machine.libraryFailures) {
    if (f.call == call) return f.status;
  }
  return 0;
}

uint32_t reportedCount() {
  // A configured count overrides the real one and may disagree with it: with libraryCount 3 and
  // one known adapter this gives 3, while the listing calls fill one entry.
  const Library& lib = current();
  return lib.machine.hasLibraryCount ? lib.machine.libraryCount : static_cast<uint32_t>(lib.known.size());
}

sim::Adapter* byHandle(uint32_t handle) {
  for (sim::Adapter* a : current().known) {
    if (a->handle == handle) return a;
  }
  return nullptr;
}

void copyText(char* room, size_t size, const std::string& text) {
  // Cuts the text to fit and terminates it: with size 4, "abcdef" is stored as "abc" and a null.
  std::snprintf(room, size, "%s", text.c_str());
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) uint32_t ZVmapiInitialize() {
  current();
  return injected("Initialize");
}

// Releases nothing; the Library object lives on, so later calls are still answered.
__attribute__((visibility("default"))) uint32_t ZVmapiUninitialize() { return injected("Uninitialize"); }

__attribute__((visibility("default"))) uint32_t ZVmapiGetNumPhyNic(uint32_t* count) {
  if (count == nullptr) return kInvalidParameter;
  if (uint32_t status = injected("GetNumPhyNic")) return status;
  *count = reportedCount();
  return 0;
}

__attribute__((visibility("default"))) uint32_t ZVmapiGetNumPhyNicEx(uint32_t* count) {
  if (count == nullptr) return kInvalidParameter;
  if (uint32_t status = injected("GetNumPhyNicEx")) return status;
  *count = reportedCount();
  return 0;
}

__attribute__((visibility("default"))) uint32_t ZVmapiGetAllPhyNic(void* entries, uint32_t count) {
  if (entries == nullptr && count != 0) return kInvalidParameter;
  if (uint32_t status = injected("GetAllPhyNic")) return status;
  const std::vector<sim::Adapter*>& known = current().known;
  auto* out = static_cast<ZV_PHY_NIC_ENTRY*>(entries);
  // Bounded by both the caller's room and the known adapters. With count 4 and two adapters,
  // entries 0 and 1 are written and the other two keep their content.
  for (uint32_t i = 0; i < count && i < known.size(); ++i) {
    const sim::Adapter& a = *known[i];
    std::memset(&out[i], 0, sizeof out[i]);
    out[i].handle = a.handle;
    out[i].driverState = a.driverState;
    copyText(out[i].macAddress, sizeof out[i].macAddress, a.libMac);
    copyText(out[i].driverVersion, sizeof out[i].driverVersion, a.driverVersion);
  }
  return 0;
}

__attribute__((visibility("default"))) uint32_t ZVmapiGetAllPhyNicHandles(uint32_t* handles, uint32_t count) {
  if (handles == nullptr && count != 0) return kInvalidParameter;
  if (uint32_t status = injected("GetAllPhyNicHandles")) return status;
  const std::vector<sim::Adapter*>& known = current().known;
  for (uint32_t i = 0; i < count && i < known.size(); ++i) handles[i] = known[i]->handle;
  return 0;
}

__attribute__((visibility("default"))) uint32_t ZVmapiGetPhyNic(uint32_t handle, void* info) {
  if (info == nullptr) return kInvalidParameter;
  auto* record = static_cast<ZV_ADAPTER_INFO_EX*>(info);
  // The caller must set structVersion before the call, since it is read here as input.
  if (record->structVersion != kZVmapiInfoVersion) return kInvalidParameter;
  if (uint32_t status = injected("GetPhyNic")) return status;
  const sim::Adapter* a = byHandle(handle);
  if (a == nullptr) return kNotFound;
  // A failure configured for this one adapter, returned while the caller's record is still
  // untouched.
  if (a->getPhyNicFail != 0) return a->getPhyNicFail;
  std::memset(record, 0, sizeof *record);
  // The memset has just wiped the version, so it is put back for the caller.
  record->structVersion = kZVmapiInfoVersion;
  record->partMacValue = a->partMacValue;
  record->vendorId = a->vid;
  record->deviceId = a->did;
  record->subsystemVendorId = a->svid;
  record->subsystemId = a->ssid;
  record->busNumber = a->bus;
  record->deviceNumber = a->dev;
  record->functionNumber = a->func;
  return 0;
}

// The configured result for the function named by value; "once" results are
// given a single time and then remembered in the state directory as done.
__attribute__((visibility("default"))) uint32_t ZVmapiConfigNicPartMAC(uint32_t value) {
  if (uint32_t status = injected("ConfigNicPartMAC")) return status;
  for (sim::Adapter* a : current().known) {
    // The first adapter with this value decides the result; later ones sharing it are not reached.
    if (a->partMacValue != value) continue;
    if (a->partMacDone) return 0;
    if (a->partMacOnce && a->partMacResult != 0) {
      std::string err;
      // Failing to record the change is only printed; the caller still gets the configured result.
      if (!sim::recordChange(a, sim::stateDir(), "partmac-done", &err))
        std::fprintf(stderr, "libzvmapi (simulated): %s\n", err.c_str());
    }
    return a->partMacResult;
  }
  return kNotFound;
}

}  // extern "C"
