// Fuzzes the stamp extraction over a VPD-V0 dump read in the tool's piece length.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "exec/piece_reader.h"
#include "update/build_stamp.h"
#include "update/version_strings.h"

namespace {
// The dump is read in pieces of this length.
constexpr size_t kDumpPieceLimit = 253;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string dump(reinterpret_cast<const char*>(data), size);
  for (const std::string& piece : splitPieces(dump, kDumpPieceLimit)) {
    std::optional<std::string> stamp = stampFromDumpPiece(piece);
    if (!stamp) continue;
    if (stamp->size() > 62) __builtin_trap();  // taken from the first 63 characters
    need_to_force_update(stamp->c_str(), "7.12b.4.3a");
  }
  return 0;
}
