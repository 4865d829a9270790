// The YB show output of the four special models, as the vendor data correction reads it.
// The first byte picks the rule and the exit code of the write; the rest is the output.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "nicflash/adapter_ids.h"
#include "update/vendor_vpd.h"

namespace {

constexpr int kRuleCount = 4;
// Longest piece any rule reads (the first piece of rules 3 and 4).
constexpr size_t kLongestPiece = 2999;
constexpr int kWriteExitCodes[] = {0, 95, 1, 70};

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzzsupport::setUp();
  const int rule = data[0] % kRuleCount + 1;
  const int writeExitCode = kWriteExitCodes[(data[0] / kRuleCount) % 4];
  const std::string output(reinterpret_cast<const char*>(data + 1), size - 1);
  fuzzsupport::setToolOutput(output, writeExitCode);

  Device dev;
  dev.szMAC = "00101801A0B0";
  dev.ssid = kAdapterIds.yb_subsystem_ids[rule - 1];
  dev.did = kAdapterIds.yb_device_id;
  dev.vid = kAdapterIds.chip_vendor_id;
  dev.svid = kAdapterIds.chip_vendor_id;
  correctVendorVpdData(&dev, "./vtrflsh2");

  // The same bytes read back whole in the rule's pieces.
  if (FILE* file = std::fopen("pieces.log", "wb")) {
    std::fwrite(output.data(), 1, output.size(), file);
    std::fclose(file);
  }
  std::vector<std::string> pieces;
  fuzzsupport::check(readYbPieces("pieces.log", rule, &pieces));
  std::string joined;
  for (const std::string& piece : pieces) {
    fuzzsupport::check(!piece.empty() && piece.size() <= kLongestPiece);
    joined += piece;
  }
  fuzzsupport::check(joined == output);

  // At most one write per piece holding "VPD", and none without one.
  fuzzsupport::check(fuzzsupport::commandsContaining(" cfg -vpdyb ") <= occurrences(output, "VPD"));
  fuzzsupport::check(fuzzsupport::commandsContaining(" cfg -show vpdyb ") == 1);
  return 0;
}
