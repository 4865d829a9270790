// The host lists a preview writes for the next step of a rollout.
#pragma once

#include <string>
#include <vector>

#include "preview/host_preview.h"

namespace preview {

// The hosts that would end with exit status 0 in every run (`ready`), or every other
// host: sorted, one per line.
std::string hostList(const std::vector<HostPreview>& hosts, bool ready);

}  // namespace preview
