// A version report's results file as nicflash-preview reads it (it comes from another
// host), and the simulated machine the preview writes from it, read back by the simulator.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "preview/inventory.h"
#include "preview/machine_description.h"
#include "results/results_record.h"
#include "sim/machine.h"

namespace {

using fuzzsupport::check;

// The simulated adapter stands for the reported one: same listing, same driver as far as
// the library reported it, only image versions the report gave.
void checkAdapter(const preview::InventoryAdapter& reported, const sim::Adapter& simulated) {
  check(simulated.mac == reported.mac && simulated.deviceId == reported.deviceId);
  if (reported.driverVersion) {
    check(simulated.library && simulated.driverState == 1 &&
          simulated.driverVersion == *reported.driverVersion);
  } else {
    check(!simulated.library || simulated.driverState == 0);
  }
  for (const sim::Image& image : simulated.images) {
    bool reportedVersion = false;
    for (const auto& entry : reported.firmware)
      reportedVersion = reportedVersion || entry.second == image.version;
    check(reportedVersion);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Only a file within the bound reaches the reader.
  if (size > results::kFileLimit) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  preview::HostInventory inventory;
  std::string err;
  if (!preview::parseVersionReport(text, &inventory, &err)) {
    check(!err.empty());
    return 0;
  }
  for (preview::SplitVariant assumed : {preview::SplitVariant::kCopper, preview::SplitVariant::kSerdes}) {
    sim::Machine machine;
    check(sim::parseMachine(preview::machineDescription(inventory, assumed), &machine, &err));
    check(machine.preview && machine.adapters.size() == inventory.adapters.size());
    for (size_t i = 0; i < machine.adapters.size(); ++i)
      checkAdapter(inventory.adapters[i], machine.adapters[i]);
  }
  return 0;
}
