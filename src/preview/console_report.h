// The preview's console report: the table or the groups of hosts, the closing summary
// and the files the package lacks.
#pragma once

#include <string>
#include <vector>

#include "preview/host_preview.h"

namespace preview {

// `grouped`: one line per group of hosts with the same plan instead of the table.
std::string consoleReport(const PackageFacts& package, const std::vector<HostPreview>& hosts, bool grouped);

}  // namespace preview
