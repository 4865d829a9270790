// The flash tool's adapter listing, as discovery reads it from "devices": every listed
// adapter must reach the shell with a supported ID and a short, hex-only MAC.
#include <cstddef>
#include <cstdint>
#include <string>

#include "adapters/device_list.h"
#include "adapters/discovery.h"
#include "fuzz_support.h"

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzsupport::check;
  fuzzsupport::setUp();
  // Each adapter's directory listing comes back empty: read once per adapter and searched
  // for every image, the input there would cost far more than the adapter listing itself,
  // and the directory listing has a target of its own.
  fuzzsupport::setToolOutput(std::string(reinterpret_cast<const char*>(data), size), 0, "devices");
  std::string toolPath;
  DeviceHeadTail* list = getDevices("Vantrel II", toolPath);
  for (const Device* dev = list != nullptr ? list->head : nullptr; dev != nullptr; dev = dev->next) {
    check(is_did_supported(dev->szDID.c_str()) && dev->szDID.size() <= 9);
    check(!dev->szMAC.empty() && dev->szMAC.size() <= 14);
    for (char c : dev->szMAC) check(isHex(c));
  }
  releaseList(list);
  return 0;
}
