// Planning the simulated runs of a preview.
#include "preview/plan.h"

#include "preview/machine_description.h"
#include "preview/version_report_age.h"

namespace preview {

namespace {

// Why a version report is too old to preview from; empty when it is not.
std::string ageProblem(const HostInventory& inventory, long long maxAgeSeconds, time_t now) {
  if (maxAgeSeconds <= 0) return "";
  // A report without a finished time is refused here, before any age is worked out from it.
  if (!finishedTime(inventory.finished)) return "version report too old (no finished time)";
  std::optional<long long> age = reportAge(inventory.finished, now);
  // The limit itself still passes: with 3600 seconds allowed, an age of 3600 is accepted and 3601
  // is refused.
  if (!age || *age <= maxAgeSeconds) return "";
  return "version report too old (" + ageText(*age) + ")";
}

}  // namespace

Plan planPreview(const std::vector<HostSource>& sources, const std::string& splitVariant,
                 long long maxAgeSeconds, time_t now) {
  Plan plan;
  for (size_t i = 0; i < sources.size(); ++i) {
    const HostSource& s = sources[i];
    // The source's own error comes first, then the inventory's problem, then the age; only the
    // first reason found is kept.
    std::string problem = s.error.empty() ? inventoryProblem(s.inventory) : s.error;
    if (problem.empty()) problem = ageProblem(s.inventory, maxAgeSeconds, now);
    if (!problem.empty()) {
      // A refused host still takes its place in the previews, which keeps them in host order.
      plan.previews.push_back(unpreviewedHost(s, problem));
      continue;
    }
    std::vector<std::string> variants = {""};
    if (splitVariant == "both" && variantUnknown(s.inventory)) variants = {"copper", "serdes"};
    for (const std::string& v : variants) {
      bool serdes = (v.empty() ? splitVariant : v) == "serdes";
      std::string machine =
          machineDescription(s.inventory, serdes ? SplitVariant::kSerdes : SplitVariant::kCopper);
      // The size is read before the empty preview is added, so it is that preview's index. With
      // host 0 refused and host 1 split, the two runs get places 1 and 2.
      plan.runs.push_back({i, v, machine, plan.previews.size()});
      plan.previews.emplace_back();
    }
  }
  return plan;
}

}  // namespace preview
