// Loading the management library once and handing out its functions.
#include "adapters/management_library.h"

#include <dlfcn.h>

#include <bit>
#include <string>

#include "log/run_results.h"
#include "log/update_log.h"
#include "nicflash/package_files.h"
#include "nicflash/results_words.h"

namespace {

// Status of every call once the library could not be loaded: a failure that stores nothing.
constexpr uint32_t kUnavailable = 1;

uint32_t failNoArgs() { return kUnavailable; }
uint32_t failCount(uint32_t*) { return kUnavailable; }
uint32_t failEntries(void*, uint32_t) { return kUnavailable; }
uint32_t failInfo(uint32_t, void*) { return kUnavailable; }
uint32_t failHandles(uint32_t*, uint32_t) { return kUnavailable; }
uint32_t failValue(uint32_t) { return kUnavailable; }

constexpr ZVmapi kUnavailableApi = {
    .ZVmapiInitialize = failNoArgs,
    .ZVmapiUninitialize = failNoArgs,
    .ZVmapiGetNumPhyNic = failCount,
    .ZVmapiGetAllPhyNic = failEntries,
    .ZVmapiGetPhyNic = failInfo,
    .ZVmapiGetNumPhyNicEx = failCount,
    .ZVmapiGetAllPhyNicHandles = failHandles,
    .ZVmapiConfigNicPartMAC = failValue,
};

// While set, this takes precedence over the loaded library.
const ZVmapi* g_testApi = nullptr;

// The one conversion from a looked-up symbol to a function pointer.
template <typename Function>
bool lookUp(void* library, const char* name, Function* out, std::string* reason) {
  // Clears any older error, so the text read below belongs to this lookup.
  dlerror();
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    const char* error = dlerror();
    *reason = error != nullptr ? error : std::string(name) + ": symbol is null";
    return false;
  }
  *out = std::bit_cast<Function>(symbol);
  return true;
}

// On success the library handle is deliberately not closed, because the function pointers lead
// into it.
bool loadInto(ZVmapi* api, std::string* reason) {
  // RTLD_NOW resolves undefined functions at once, so a library lacking one fails here and not in
  // a later call.
  void* library = dlopen(kZVmapiSoname, RTLD_NOW);
  if (library == nullptr) {
    // Read once into a variable, because dlerror clears its message when called.
    const char* error = dlerror();
    *reason = error != nullptr ? error : "unknown error";
    return false;
  }
  // Stops at the first missing function, so reason names that one. The pointers stored before it
  // are discarded by loadedApi.
  bool ok = lookUp(library, "ZVmapiInitialize", &api->ZVmapiInitialize, reason) &&
            lookUp(library, "ZVmapiUninitialize", &api->ZVmapiUninitialize, reason) &&
            lookUp(library, "ZVmapiGetNumPhyNic", &api->ZVmapiGetNumPhyNic, reason) &&
            lookUp(library, "ZVmapiGetAllPhyNic", &api->ZVmapiGetAllPhyNic, reason) &&
            lookUp(library, "ZVmapiGetPhyNic", &api->ZVmapiGetPhyNic, reason) &&
            lookUp(library, "ZVmapiGetNumPhyNicEx", &api->ZVmapiGetNumPhyNicEx, reason) &&
            lookUp(library, "ZVmapiGetAllPhyNicHandles", &api->ZVmapiGetAllPhyNicHandles, reason) &&
            lookUp(library, "ZVmapiConfigNicPartMAC", &api->ZVmapiConfigNicPartMAC, reason);
  // A library without all its functions is not used at all.
  if (!ok) dlclose(library);
  return ok;
}

const ZVmapi& loadedApi() {
  // The initialiser of a local static runs once, so a failed load is logged and recorded once and
  // is not tried again.
  static const ZVmapi api = [] {
    ZVmapi loaded{};
    std::string reason;
    if (loadInto(&loaded, &reason)) return loaded;
    writetoLogf(false, "Error! Unable to load %s: %s\n", kZVmapiSoname, reason.c_str());
    recordRefusal(kErrorLibraryUnavailable);
    return kUnavailableApi;
  }();
  return api;
}

}  // namespace

// With test functions in place, loadedApi is not called and nothing is loaded.
const ZVmapi& zvmapi() { return g_testApi != nullptr ? *g_testApi : loadedApi(); }

// Keeps the pointer and no copy, so the table must outlive its use.
void setZVmapiForTesting(const ZVmapi* api) { g_testApi = api; }
