// Fuzzes the scan of a YB show output: piece split by rule limits and the VPD line search.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "update/vendor_vpd.h"

namespace {
// Longest piece any rule reads (the first piece of rules 3 and 4).
constexpr size_t kLongestPiece = 2999;
constexpr int kRuleCount = 4;
}  // namespace

// The first byte picks the rule, the rest is the show output.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int rule = data[0] % kRuleCount + 1;
  const std::string output(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<std::string> pieces = splitYbPieces(output, rule);

  std::string joined;
  for (const std::string& piece : pieces) {
    if (piece.empty() || piece.size() > kLongestPiece) __builtin_trap();
    joined += piece;
  }
  if (joined != output) __builtin_trap();  // no character lost or repeated

  // Walk the pieces the way a rule does after every failed write.
  const std::string expected = ybExpectedText(rule);
  size_t from = 0;
  for (;;) {
    YbScan scan = scanYbPieces(pieces, from, rule);
    if (!scan.found) break;
    if (scan.index < from || scan.index >= pieces.size()) __builtin_trap();
    const std::string& piece = pieces[scan.index];
    if (piece.find("VPD") == std::string::npos) __builtin_trap();
    if (scan.correct != (piece.find(expected) != std::string::npos)) __builtin_trap();
    from = scan.index + 1;
  }
  return 0;
}
