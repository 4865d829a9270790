// The bound on the lines of one refusal group.
#include "verify/refusal_lines.h"

#include "base/text_format.h"

namespace {

constexpr const char* kMoreLines = "Error! And %d more like the lines above.\n";

}  // namespace

std::vector<std::string> boundedRefusalLines(std::vector<std::string> lines) {
  if (lines.size() <= kMaxRefusalLines) return lines;
  const int more = static_cast<int>(lines.size() - kMaxRefusalLines);
  lines.resize(kMaxRefusalLines);
  lines.push_back(strprintf(kMoreLines, more));
  return lines;
}
