// Which simulated runs a preview makes: one per host, or one per board variant where the
// inventory leaves the variant open, and the hosts that cannot be run with their reason.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "preview/host_preview.h"
#include "preview/inventory.h"

namespace preview {

struct PlannedRun {
  size_t source = 0;    // index into the hosts
  std::string variant;  // "", "copper" or "serdes"
  std::string machine;  // the simulated machine's description
  size_t place = 0;     // index into the plan's previews
};

struct Plan {
  std::vector<HostPreview> previews;  // in host order; the runs fill their places
  std::vector<PlannedRun> runs;
};

// The runs for the hosts; `splitVariant` is the --split-variant word. With `maxAgeSeconds`
// above 0, a host whose version report is older at `now` (or of no known age) is not run.
Plan planPreview(const std::vector<HostSource>& sources, const std::string& splitVariant,
                 long long maxAgeSeconds = 0, time_t now = 0);

}  // namespace preview
