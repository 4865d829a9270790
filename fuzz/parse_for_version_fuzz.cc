// Runs the version extraction on arbitrary lines of at most one listing piece.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "exec/piece_reader.h"
#include "inventory/firmware_listing.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size < kPieceLimit ? size : kPieceLimit);
  std::string version = line;
  parseForVersion(version);

  // One run of non-white-space taken from the line itself.
  check(line.find(version) != std::string::npos);
  for (char c : version) check(std::isspace(static_cast<unsigned char>(c)) == 0);

  // The run stands after the line's last separator, so taking it again changes nothing
  // unless it still holds a separator of its own (a word with no separator before it).
  std::string again = version;
  parseForVersion(again);
  if (version.find_first_of(" -vXWI") == std::string::npos) check(again == version);
  return 0;
}
