// The run mode table: each mode's stable name and the flags it sets.
#include "main/run_modes.h"

#include <gtest/gtest.h>

#include "nicflash/globals.h"
#include "test_support.h"

namespace {

struct Row {
  int mode;
  const char* name;
  bool silent;
  bool force;
  bool iscsiFix;
  bool setNcsi;
};

// The names are read by other tools: spelled out here, not taken from the table.
const Row kRows[] = {
    {0, "update", false, false, false, false},
    {1, "silent-update", true, false, false, false},
    {2, "version-report", false, false, false, false},
    {3, "usage", false, false, false, false},
    {4, "invalid-command-line", false, false, false, false},
    {5, "disable-management-firmware", false, false, false, false},
    {6, "crc-check", false, false, false, false},
    {7, "forced-update", false, true, false, false},
    {8, "silent-forced-update", true, true, false, false},
    {9, "ncsi-enable", false, false, false, true},
    {10, "ncsi-disable", false, false, false, true},
    {11, "iscsi-cfg-update", false, true, true, false},
    {12, "dir-report", false, false, false, false},
    {13, "iscsi-cfg-version-report", false, false, false, false},
    {14, "forced-update", false, true, false, false},  // the same run as mode 7
};

TEST(RunModesTest, EveryModeHasItsNameAndFlags) {
  testsupport::ScopedTestDir dir;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.mode);
    const RunMode* mode = runModeOf(row.mode);
    ASSERT_NE(nullptr, mode);
    EXPECT_EQ(row.mode, mode->mode);
    EXPECT_STREQ(row.name, mode->name);
    // Start from the opposite of what the row wants: every flag must be written.
    bSilent = !row.silent;
    bForce = !row.force;
    bool_iscsi_fix = !row.iscsiFix;
    bool_set_ncsi = !row.setNcsi;
    applyRunFlags(*mode);
    EXPECT_EQ(row.silent, bSilent);
    EXPECT_EQ(row.force, bForce);
    EXPECT_EQ(row.iscsiFix, bool_iscsi_fix);
    EXPECT_EQ(row.setNcsi, bool_set_ncsi);
  }
  EXPECT_TRUE(runModeOf(9)->ncsiEnable);
  EXPECT_FALSE(runModeOf(10)->ncsiEnable);
  EXPECT_EQ(nullptr, runModeOf(-1));
  EXPECT_EQ(nullptr, runModeOf(15));
}

}  // namespace
