// The shared fixtures themselves: a directory inside another gives back the outer one's state.
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "exec/file_trust.h"
#include "nicflash/globals.h"

namespace {

using testsupport::ScopedTestDir;

TEST(ScopedTestDirTest, InnerDirectoryPutsBackWhatTheOuterOneSet) {
  ScopedTestDir outer;
  std::filesystem::create_directory("tmp");
  testsupport::writeFile("tmp/zvsupdbg-no-f-update.txt", "");
  ASSERT_TRUE(is_file_present("zvsupdbg-no-f-update.txt"));
  bSilent = true;
  const std::string outerLog = szFwuplog;
  {
    ScopedTestDir inner;
    EXPECT_NE(inner.path(), outer.path());
    EXPECT_FALSE(bSilent);
    EXPECT_FALSE(is_file_present("zvsupdbg-no-f-update.txt"));
    bForce = true;
  }
  // Later checks of the outer fixture still see its own marker, log and flags.
  EXPECT_EQ(std::filesystem::current_path().string(), outer.path());
  EXPECT_EQ(szFwuplog, outerLog);
  EXPECT_TRUE(is_file_present("zvsupdbg-no-f-update.txt"));
  EXPECT_TRUE(bSilent);
  EXPECT_FALSE(bForce);
}

}  // namespace
