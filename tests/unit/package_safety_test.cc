// The package directory check for links and special files at the temporary names.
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
      "q",
      "y",
      "devices",
      "nv.bak",
      "YB_Data1.log",
      "YB_Data2.log",
      "YB_Data3.log",
      "YB_Data4.log",
      "001018EB0004",
      "001018eb0004",
      "FFFFFFFFFFFF",
      "001018EB0004_VPD_V0_Data1.log",
      "001018eb0004_VPD_V0_Data1.log",
  };
  for (const char* name : accepted) EXPECT_TRUE(isTemporaryFileName(name)) << name;
  const char* const rejected[] = {
      "",
      "Q",
      "qq",
      "devices.old",
      "nv.bak2",
      "YB_Data0.log",
      "YB_Data5.log",
      "yb_data1.log",
      "001018EB000",    // eleven digits
      "001018EB00045",  // thirteen
      "00101GEB0004",   // not hexadecimal
      "001018EB0004_VPD_V0_Data2.log",
      "001018EB0004_VPD_V0_Data1.log.x",
      "01018EB0004_VPD_V0_Data1.log",
      "_VPD_V0_Data1.log",
      "vtrflsh2",
      "BuildVersion.txt",
      "7A2Cbc.bin",
      "korvfwup.log",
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

}  // namespace
