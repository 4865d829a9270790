// An adapter's NVRAM directory listing, read the three ways the tool reads it: into the
// record's versions, by the iSCSI configuration report, and copied by the "-dir" report.
#include <cstddef>
#include <cstdint>
#include <string>

#include "adapters/device_list.h"
#include "exec/piece_reader.h"
#include "fuzz_support.h"
#include "inventory/firmware_listing.h"
#include "inventory/reports.h"

namespace {

// A version comes from the listing itself, or is "NA" when the image was not found.
void checkVersion(const std::string& version, const std::string& listing) {
  fuzzsupport::check(version == "NA" || listing.find(version) != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::setUp();
  const std::string listing(reinterpret_cast<const char*>(data), size);
  fuzzsupport::setToolOutput(listing);
  DeviceHeadTail list;
  addDevicetoList(&list, "7A20", "00101801A0B0", kNoBus);
  getFwVersions(&list, "./vtrflsh2");
  const Device& dev = *list.head;
  for (const std::string* field : {&dev.szBootCode, &dev.szMFW, &dev.szIPMI, &dev.szUMP, &dev.szMBA,
                                   &dev.szNCSI, &dev.szISCSI, &dev.szEFI, &dev.szFCODE, &dev.szL2T}) {
    checkVersion(*field, listing);
  }
  // The listing file reads back whole, in pieces of the listing's limit.
  std::string joined;
  for (const std::string& piece : PieceReader(dev.szMAC).readAll(kPieceLimit)) {
    fuzzsupport::check(!piece.empty() && piece.size() <= kPieceLimit);
    joined += piece;
  }
  fuzzsupport::check(joined == listing);
  display_iscsicfg_versions(&list);
  perform_dir_command(&list);
  emptyList(&list);
  return 0;
}
