// The VPD-V0 dump and the package's BuildVersion.txt, as the stamp comparison reads them.
// Bytes before the first NUL are the build version file; without a NUL it holds a usual one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "nicflash/package_files.h"
#include "update/build_stamp.h"

namespace {

void writePackageFile(const char* name, const std::string& content) {
  if (FILE* file = std::fopen(name, "wb")) {
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::setUp();
  const char* bytes = reinterpret_cast<const char*>(data);
  const void* nul = std::memchr(bytes, '\0', size);
  size_t cut = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : 0;
  writePackageFile(kBuildVersionFile, nul != nullptr ? std::string(bytes, cut) : "7.12b.4.3a\n");
  fuzzsupport::setToolOutput(std::string(bytes + (nul != nullptr ? cut + 1 : 0), bytes + size));

  const std::optional<std::string> build = getBuildVer();
  fuzzsupport::check(build && build->size() <= 48);

  Device dev;
  dev.szMAC = "00101801A0B0";
  if (memorizeVPDVOForAdapter(&dev, "./vtrflsh2") == 0)
    isDeviceToBeUpdatedForVPDV0Comparison(&dev, "./vtrflsh2");
  std::remove(getVPDV0TempFileName(&dev).c_str());
  return 0;
}
