// The preview's JSON report (schema nicflash.preview/1).
#pragma once

#include <string>
#include <vector>

#include "preview/host_preview.h"

namespace preview {

std::string jsonReport(const PackageFacts& package, const std::vector<HostPreview>& hosts);

}  // namespace preview
