// Which runs a preview plans per host, and where each one's preview goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preview/plan.h"

namespace {

using preview::HostSource;
using preview::InventoryAdapter;

// Passes five hosts to planPreview and checks the two lists it returns. There is a preview entry
// for each outcome to be shown, including hosts that cannot be run, and a run entry for each
// simulation. A run names its host by index in the input (source) and the preview it fills by
// index in the output (place), so the two numbers drift apart once a host is run twice.
HostSource host(const std::string& name, const std::string& deviceId,
                std::optional<bool> serdes = std::nullopt, const std::string& outcome = "success") {
  HostSource s;
  s.host = name;
  s.inventory.host = name;
  s.inventory.outcome = outcome;
  InventoryAdapter a;
  a.mac = "001018A1B2C0";
  a.deviceId = deviceId;
  a.serdes = serdes;
  s.inventory.adapters = {a};
  return s;
}

std::vector<HostSource> fleet() {
  HostSource unread = host("web0", "7A10");
  unread.error = "no version report (no results file of a version report in fleet/web0)";
  return {unread, host("web1", "7A10"), host("web2", "7A18"), host("web3", "7A18", true),
          host("web4", "7A10", std::nullopt, "failed")};
}

TEST(PreviewPlan, OpenVariantsAreRunBothWaysAndUnreadableHostsNotAtAll) {
  preview::Plan plan = preview::planPreview(fleet(), "both");
  // Five hosts give six previews because web2, a 7A18 without a SerDes mark, takes two.
  ASSERT_EQ(plan.previews.size(), 6u);
  EXPECT_EQ(plan.previews[0].host, "web0");
  EXPECT_EQ(plan.previews[0].error, "no version report (no results file of a version report in fleet/web0)");
  EXPECT_NE(plan.previews[5].error.find("its newest version report ended with failed"), std::string::npos)
      << plan.previews[5].error;
  struct Want {
    size_t source;
    const char* variant;
    size_t place;
    bool serdesBoard;
  };
  // web2 is source 2 and fills places 2 and 3, which moves web3, source 3, to place 4. web3's
  // variant is already known, so its label is empty although its machine has the SerDes board.
  const Want kRuns[] = {{1, "", 1, false}, {2, "copper", 2, false}, {2, "serdes", 3, true}, {3, "", 4, true}};
  ASSERT_EQ(plan.runs.size(), std::size(kRuns));
  for (size_t i = 0; i < plan.runs.size(); ++i) {
    EXPECT_EQ(plan.runs[i].source, kRuns[i].source) << i;
    EXPECT_EQ(plan.runs[i].variant, kRuns[i].variant) << i;
    EXPECT_EQ(plan.runs[i].place, kRuns[i].place) << i;
    EXPECT_EQ(plan.runs[i].machine.find("board 3818S") != std::string::npos, kRuns[i].serdesBoard) << i;
  }
}

TEST(PreviewPlan, AGivenVariantRunsEachHostOnce) {
  for (const char* variant : {"copper", "serdes"}) {
    preview::Plan plan = preview::planPreview(fleet(), variant);
    ASSERT_EQ(plan.runs.size(), 3u) << variant;
    // With one variant given, web2 carries no label; the choice shows only in its machine text.
    EXPECT_EQ(plan.runs[1].variant, "") << variant;
    bool serdes = std::string(variant) == "serdes";
    EXPECT_EQ(plan.runs[1].machine.find("board 3818S") != std::string::npos, serdes) << variant;
    EXPECT_EQ(plan.previews.size(), 5u);
  }
}

}  // namespace
