// The package directory check for planted temporary names and the flash tool trust check.
#include "exec/package_safety.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using testsupport::ScopedTestDir;
using testsupport::writeFile;

TEST(TemporaryFileNameTest, NamesTheRunWritesAndNoOthers) {
  const char* const accepted[] = {
      "q", "y", "devices", "nv.bak", "YB_Data1.log", "YB_Data2.log", "YB_Data3.log", "YB_Data4.log",
      "001018EB0004", "001018eb0004", "FFFFFFFFFFFF",
      "001018EB0004_VPD_V0_Data1.log", "001018eb0004_VPD_V0_Data1.log",
  };
  for (const char* name : accepted) EXPECT_TRUE(isTemporaryFileName(name)) << name;
  const char* const rejected[] = {
      "", "Q", "qq", "devices.old", "nv.bak2", "YB_Data0.log", "YB_Data5.log", "yb_data1.log",
      "001018EB000",                     // eleven digits
      "001018EB00045",                   // thirteen
      "00101GEB0004",                    // not hexadecimal
      "001018EB0004_VPD_V0_Data2.log", "001018EB0004_VPD_V0_Data1.log.x", "01018EB0004_VPD_V0_Data1.log",
      "_VPD_V0_Data1.log", "vtrflsh2", "BuildVersion.txt", "7A2Cbc.bin", "korvfwup.log",
  };
  for (const char* name : rejected) EXPECT_FALSE(isTemporaryFileName(name)) << name;
}

void makeSocket(const std::string& name) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
  close(fd);
}

TEST(UnsafeTemporaryFilesTest, ListsLinksAndSpecialFilesAtTemporaryNamesSorted) {
  ScopedTestDir dir;
  writeFile("decoy", "keep");
  ASSERT_EQ(0, symlink("decoy", "q"));
  ASSERT_EQ(0, symlink("missing-target", "001018EB0004"));
  ASSERT_EQ(0, symlink("decoy", "001018EB0004_VPD_V0_Data1.log"));
  ASSERT_EQ(0, mkfifo("y", 0600));
  makeSocket("devices");
  ASSERT_EQ(0, mknod("nv.bak", S_IFCHR | 0600, makedev(1, 3)));
  ASSERT_EQ(0, mknod("YB_Data3.log", S_IFBLK | 0600, makedev(7, 0)));
  // Not refused: plain files and directories at those names, links elsewhere.
  writeFile("YB_Data1.log", "stale");
  std::filesystem::create_directory("YB_Data2.log");
  ASSERT_EQ(0, symlink("decoy", "vtrflsh2-link"));
  ASSERT_EQ(0, symlink("decoy", "001018EB00"));

  EXPECT_EQ(unsafeTemporaryFiles("."),
            (std::vector<std::string>{"001018EB0004", "001018EB0004_VPD_V0_Data1.log", "YB_Data3.log",
                                      "devices", "nv.bak", "q", "y"}));
  EXPECT_EQ(testsupport::readFile("decoy"), "keep");
}

TEST(UnsafeTemporaryFilesTest, CleanPackageHasNone) {
  ScopedTestDir dir;
  writeFile("vtrflsh2", "");
  writeFile("BuildVersion.txt", "7.14a.1.2b\n");
  EXPECT_TRUE(unsafeTemporaryFiles(".").empty());
}

TEST(TrustedToolTest, RegularFileOfRootOrUsWritableOnlyByTheOwner) {
  struct Row {
    const char* name;
    mode_t mode;     // 0: a directory
    uid_t owner;
    bool linked;     // reached through a symbolic link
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
    const std::string file = row.linked ? "real-tool" : "vtrflsh2";
    if (row.mode == 0) {
      std::filesystem::create_directory(file);
    } else {
      writeFile(file, "#!/bin/sh\n");
      ASSERT_EQ(0, chmod(file.c_str(), row.mode));
    }
    if (row.owner != us) {
      ASSERT_EQ(0, chown(file.c_str(), row.owner, static_cast<gid_t>(-1)));
    }
    if (row.linked) {
      ASSERT_EQ(0, symlink(file.c_str(), "vtrflsh2"));
    }
    EXPECT_EQ(isTrustedTool("./vtrflsh2"), row.trusted);
  }
  ScopedTestDir empty;
  EXPECT_FALSE(isTrustedTool("./vtrflsh2"));
}

}  // namespace
