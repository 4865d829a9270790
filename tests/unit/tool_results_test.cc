// The flash tool's exit codes as results file outcomes.
#include "exec/tool_results.h"

#include <gtest/gtest.h>

#include "log/run_results.h"

namespace {

TEST(ToolResultsTest, ImageExitCodes) {
  struct Row {
    int code;
    bool stampForce;
    const char* result;
  };
  const Row rows[] = {
      {0, false, "updated"},
      {0, true, "updated"},
      {95, false, "updated-reboot-needed"},
      {35, false, "not-needed"},
      {35, true, "not-needed"},
      {70, false, "not-needed"},
      // The stamp asked for the write and the tool declined it.
      {70, true, "failed"},
      {1, false, "failed"},
      {127, false, "failed"},  // no shell
      {137, false, "failed"},  // killed by a signal
  };
  for (const Row& row : rows) {
    EXPECT_STREQ(row.result, imageResult(row.code, row.stampForce)) << row.code << " " << row.stampForce;
  }
}

TEST(ToolResultsTest, ConfigurationExitCodes) {
  struct Row {
    int code;
    const char* result;
  };
  // 35 and 70 mean nothing special to a configuration command.
  const Row rows[] = {{0, "done"}, {95, "done-reboot-needed"}, {35, "failed"}, {70, "failed"}, {2, "failed"}};
  for (const Row& row : rows) EXPECT_STREQ(row.result, configResult(row.code)) << row.code;
}

TEST(ToolResultsTest, AConfigurationStepDoneAfterARebootAsksForOne) {
  Device dev;
  dev.szMAC = "001018A1B2C0";
  DeviceHeadTail list{&dev, &dev};
  for (int code : {0, 1, 95}) {
    SCOPED_TRACE(code);
    recordRunStart("1.0.64", 0, nullptr);
    recordDiscovery(&list);
    recordConfigStep(&dev, "ipmi-off", code);
    ASSERT_EQ(1u, runResults.adapters[0].operations.size());
    const ResultStep& step = runResults.adapters[0].operations[0];
    EXPECT_EQ("ipmi-off", step.name);
    EXPECT_EQ(configResult(code), step.result);
    EXPECT_EQ(code, step.toolExitCode);
    EXPECT_EQ(code == 95, runResults.rebootRequired);
  }
}

}  // namespace
