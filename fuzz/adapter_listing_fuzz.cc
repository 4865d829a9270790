// Feeds arbitrary bytes to the adapter listing parse as the flash tool's listing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "adapters/discovery.h"
#include "exec/piece_reader.h"

namespace {

constexpr size_t kPieceLimit = 254;

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (const ListedAdapter& adapter : parseAdapterListing(splitPieces(text, kPieceLimit))) {
    // What reaches the shell later: a supported ID and a short, hex-only MAC.
    if (!is_did_supported(adapter.did.c_str()) || adapter.did.size() > 9) std::abort();
    if (adapter.mac.empty() || adapter.mac.size() > 14) std::abort();
    for (char c : adapter.mac) {
      if (!isHex(c)) std::abort();
    }
  }
  return 0;
}
