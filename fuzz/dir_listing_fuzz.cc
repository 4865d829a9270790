// Feeds arbitrary text as a directory listing through the piece split and the needle search.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "exec/piece_reader.h"
#include "inventory/firmware_listing.h"

namespace {

// Every needle the listing parse and the iSCSI report search for.
const char* const kNeedles[] = {
    "BC1",    "MFW",       "MFW1",      "mfw1",     " bc1 ",     " BC1 ",   " mfw1 ",   " MFW1 ",
    " ipmi ", " IPMI ",    " UMP ",     " mba ",    " MBA ",     "NCSI",    "NCSI_E",   "NCSI_C",
    "NCSI_X", "ISCSI",     "EFI",       "FCODE",    "L2T",       "isb_cfg ", "ISB_CFG ", "isb_cfg2 ",
    "ISB_CFG2 ", "PCI30 MBA", "HOSTPCI30_CLP MBA", "HOSTPCI30_CLP",
};

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> pieces = splitPieces(text, kListingPieceLimit);

  std::string joined;
  for (const std::string& piece : pieces) {
    check(!piece.empty() && piece.size() <= kListingPieceLimit);
    joined += piece;
  }
  check(joined == text);

  for (const char* needle : kNeedles) {
    std::string line = "untouched";
    if (!findPieceContaining(pieces, needle, &line)) {
      check(line == "untouched");
      continue;
    }
    check(line.find(needle) != std::string::npos);
    std::string version = line;
    parseForVersion(version);
    check(version.size() <= line.size());
    check(line.find(version) != std::string::npos);
  }
  return 0;
}
