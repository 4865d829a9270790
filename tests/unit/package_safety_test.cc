// The package checks: links, special files and hard links at the temporary names, and
// directories on the way to the package and its flash tool that others could change.
#include "safety/package_safety.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <sstream>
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
  // A hard link: the write of the name would overwrite the file it shares.
  ASSERT_EQ(0, link("decoy", "YB_Data4.log"));
  // Not refused: plain files and directories at those names, links elsewhere.
  writeFile("YB_Data1.log", "stale");
  std::filesystem::create_directory("YB_Data2.log");
  ASSERT_EQ(0, symlink("decoy", "vtrflsh2-link"));
  ASSERT_EQ(0, symlink("decoy", "001018EB00"));

  EXPECT_EQ(unsafeTemporaryFiles("."),
            (std::vector<std::string>{"001018EB0004", "001018EB0004_VPD_V0_Data1.log", "YB_Data3.log",
                                      "YB_Data4.log", "devices", "nv.bak", "q", "y"}));
  EXPECT_EQ(testsupport::readFile("decoy"), "keep");
}

TEST(UnsafeTemporaryFilesTest, CleanPackageHasNone) {
  ScopedTestDir dir;
  writeFile("vtrflsh2", "");
  writeFile("BuildVersion.txt", "7.14a.1.2b\n");
  EXPECT_TRUE(unsafeTemporaryFiles(".").empty());
}

// The directories a lookup passes through: those of the path, those holding each link met
// on the way, and those of the link's target, resolved as the system resolves them.
TEST(DirectoriesOnTheWayTest, FollowsLinksAndKeepsTheDirectoriesThatHoldThem) {
  ScopedTestDir dir;
  const std::string d = std::filesystem::canonical(dir.path()).string();
  std::filesystem::create_directories(d + "/pkg");
  std::filesystem::create_directories(d + "/store/tools");
  std::filesystem::create_directories(d + "/other/bin");
  writeFile(d + "/store/tools/vtrflsh2", "");
  ASSERT_EQ(0, symlink("../other/bin", (d + "/store/bin-link").c_str()));
  ASSERT_EQ(0, symlink((d + "/store/bin-link/tool").c_str(), (d + "/store/tools/chained").c_str()));
  writeFile(d + "/other/bin/tool", "");
  ASSERT_EQ(0, symlink((d + "/store/tools/vtrflsh2").c_str(), (d + "/pkg/direct").c_str()));
  ASSERT_EQ(0, symlink("../store/tools/chained", (d + "/pkg/relative").c_str()));

  // The test directory's own way down from "/".
  std::vector<std::string> root = {"/"};
  std::istringstream parts(d.substr(1));
  std::string walked, part;
  while (std::getline(parts, part, '/')) root.push_back(walked += "/" + part);
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = root;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  struct Row {
    std::string path;
    std::vector<std::string> dirs;
  };
  const Row rows[] = {
      {d + "/pkg/.", with({d + "/pkg"})},
      {d + "/pkg/direct", with({d + "/pkg", d + "/store", d + "/store/tools"})},
      // Relative links, a link to a directory on the way, "..": every directory that held
      // a link counts as well as those of the tool that is reached.
      {d + "/pkg/relative",
       with({d + "/pkg", d + "/store", d + "/store/tools", d + "/other", d + "/other/bin"})},
      // A missing part ends the walk.
      {d + "/pkg/missing/vtrflsh2", with({d + "/pkg"})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(row.dirs, directoriesOnTheWay(row.path));
  }
}

TEST(DirectoryOthersCanChangeTest, OwnerAndWriteBitsDecide) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give directories away";
  ScopedTestDir dir;
  struct Row {
    mode_t mode;
    uid_t owner;
    bool changeable;
  };
  const Row rows[] = {
      {0755, 0, false},  {0700, 0, false},  {0775, 0, true},     {0757, 0, true},
      {01777, 0, false}, {01770, 0, false}, {0755, 65534, true}, {01777, 65534, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mode) + " " + std::to_string(row.owner));
    const std::string path = dir.path() + "/d" + std::to_string(&row - rows);
    ASSERT_EQ(0, mkdir(path.c_str(), 0700));
    ASSERT_EQ(0, chmod(path.c_str(), row.mode));
    ASSERT_EQ(0, chown(path.c_str(), row.owner, 0));
    EXPECT_EQ(row.changeable, directoryOthersCanChange(path));
  }
}

// The first directory that another user could change is named, on the way to the package
// directory first, then on the way to the flash tool; a sticky world-writable parent is fine.
TEST(PackageDirectoryFaultsTest, NamesTheFirstDirectoryOthersCanChange) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give directories away";
  ScopedTestDir dir;
  const std::string d = std::filesystem::canonical(dir.path()).string();
  char cwd[PATH_MAX];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  for (const std::string& on : directoriesOnTheWay(std::string(cwd) + "/.")) {
    if (directoryOthersCanChange(on)) GTEST_SKIP() << on << " can be changed by others already";
  }
  std::filesystem::create_directories(d + "/parent/pkg");
  std::filesystem::create_directories(d + "/users");
  writeFile(d + "/users/vtrflsh2", "");
  const std::string pkg = d + "/parent/pkg";
  ASSERT_EQ(0, chdir(pkg.c_str()));
  writeFile("vtrflsh2", "");
  EXPECT_TRUE(packageDirectoryFaults("./vtrflsh2").empty());

  chmod((d + "/parent").c_str(), 01777);
  EXPECT_TRUE(packageDirectoryFaults("./vtrflsh2").empty());
  chmod((d + "/parent").c_str(), 0777);
  EXPECT_EQ((std::vector<std::string>{"Error! The package directory " + d +
                                      "/parent can be changed by other users; no firmware update can run "
                                      "from it.\n"}),
            packageDirectoryFaults("./vtrflsh2"));
  chmod((d + "/parent").c_str(), 0755);
  chmod(pkg.c_str(), 0775);
  EXPECT_EQ(
      (std::vector<std::string>{"Error! The package directory " + pkg +
                                " can be changed by other users; no firmware update can run from it.\n"}),
      packageDirectoryFaults("./vtrflsh2"));
  chmod(pkg.c_str(), 0755);

  // The tool links into a directory that another user owns.
  unlink("vtrflsh2");
  ASSERT_EQ(0, symlink((d + "/users/vtrflsh2").c_str(), "vtrflsh2"));
  chown((d + "/users").c_str(), 65534, 65534);
  EXPECT_EQ((std::vector<std::string>{"Error! The flash tool's directory " + d +
                                      "/users can be changed by other users; no firmware update can run from "
                                      "it.\n"}),
            packageDirectoryFaults("./vtrflsh2"));
  chown((d + "/users").c_str(), 0, 0);
  EXPECT_TRUE(packageDirectoryFaults("./vtrflsh2").empty());
  ASSERT_EQ(0, chdir(d.c_str()));
}

}  // namespace
