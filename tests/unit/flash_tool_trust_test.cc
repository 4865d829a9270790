// The flash tool trust check.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "safety/package_safety.h"
#include "test_support.h"

namespace {

using testsupport::ScopedTestDir;
using testsupport::writeFile;

// Sets up a file, a directory or a link for each row and checks that isTrustedTool judges what a
// link leads to, by its type, owner and write bits, and not by whether it can be executed.
TEST(TrustedToolTest, RegularFileOfRootOrUsWritableOnlyByTheOwner) {
  struct Row {
    const char* name;
    mode_t mode;  // 0: a directory
    uid_t owner;
    bool linked;  // reached through a symbolic link
    bool trusted;
  };
  const uid_t us = geteuid();
  const Row rows[] = {
      {"owner only", 0755, us, false, true},
      {"not executable", 0644, us, false, true},  // trusted; the shell reports that it cannot run it
      {"through a link", 0700, us, true, true},
      {"group-writable", 0775, us, false, false},
      {"world-writable", 0757, us, false, false},
      {"group-writable through a link", 0770, us, true, false},
      {"another user's", 0755, 12345, false, false},
      {"a directory", 0, us, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScopedTestDir dir;
    // With a link the file needs another name, so that the path asked for can be the link itself.
    const std::string file = row.linked ? "real-tool" : "vtrflsh2";
    if (row.mode == 0) {
      std::filesystem::create_directory(file);
    } else {
      writeFile(file, "#!/bin/sh\n");
      // chmod sets the mode exactly, while a mode given at creation would lose bits to the umask.
      ASSERT_EQ(0, chmod(file.c_str(), row.mode));
    }
    if (row.owner != us) {
      // A group of -1 leaves the group alone. Giving a file away takes root's privilege on Linux.
      ASSERT_EQ(0, chown(file.c_str(), row.owner, static_cast<gid_t>(-1)));
    }
    if (row.linked) {
      ASSERT_EQ(0, symlink(file.c_str(), "vtrflsh2"));
    }
    EXPECT_EQ(isTrustedTool("./vtrflsh2"), row.trusted);
  }
  // A path where nothing exists is not trusted either.
  ScopedTestDir empty;
  EXPECT_FALSE(isTrustedTool("./vtrflsh2"));
}

}  // namespace
