// Which package entries a preview hands to its runs, and how: never a link followed out
// of the package, never a FIFO or device opened.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "preview/package_entries.h"
#include "test_support.h"

namespace {

using preview::PackageEntries;
using testsupport::ScopedTestDir;
using testsupport::writeFile;

// Reads in pieces of 256 bytes until end of file or an error. pread() takes its own offset, so the
// descriptor's position neither matters nor moves, and the same descriptor can be read again from
// the start.
std::string contentOf(int fd) {
  std::string text;
  char buffer[256];
  for (off_t at = 0;;) {
    ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return text;
}

// Every name is followed by a space, so expected strings end in one too. The order is kept, which
// makes the comparisons check the order of files as well.
std::string namesOf(const PackageEntries& entries) {
  std::string names;
  for (const preview::PackageFile& file : entries.files) names += file.name + " ";
  return names;
}

// bind() is what creates the socket's entry in the file system, and the entry stays after close().
// The result is false if either the socket or the entry cannot be made.
bool makeSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

class PackageEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir("package", 0755);
    writeFile("package/7A10bc.bin", "image");
    writeFile("package/BuildVersion.txt", "7.14a.1.2b\n");
    writeFile("outside.txt", "root's secret");
    chmod("outside.txt", 0600);
  }
  // A refused package is not a failed call: openPackageEntries() still returns true, err stays
  // empty and the entry's name is in refused. Tests therefore check both the result and refused.
  bool open(bool packageProgram = false) {
    std::string err;
    bool ok = preview::openPackageEntries("package", packageProgram, &entries_, &err);
    EXPECT_EQ(err, "");
    return ok;
  }
  void TearDown() override { preview::closePackageEntries(&entries_); }

  ScopedTestDir dir_;
  PackageEntries entries_;
};

// What the runs do not use is neither opened nor judged, whatever it is.
TEST_F(PackageEntriesTest, OnlyTheEntriesTheRunsUseAreOpened) {
  // Each of these names becomes a link out of the package, so a single one that was judged would
  // show up in refused. nicflash belongs here because open() asks for no package program by
  // default.
  const char* kUnused[] = {"vtrflsh2",
                           "libzvmapi.so.6",
                           "SHA256SUMS",
                           "SHA256SUMS.minisig",
                           "devices",
                           "nv.bak",
                           "001018A1B2C0",
                           "korvfwup001.log",
                           "korvfwup.json",
                           "korvfwup-last.json",
                           ".korvfwup001.json.4242.1.tmp",
                           "001018A1B2C0_VPD_V0_Data1.log",
                           "nicflash"};
  for (const char* name : kUnused)
    ASSERT_EQ(symlink("/etc/shadow", ("package/" + std::string(name)).c_str()), 0);
  // A name the preview does not know is still handed to the runs if it is a regular file, while
  // the directory beside it is left out without a refusal.
  writeFile("package/README.txt", "read me");
  mkdir("package/docs", 0755);
  ASSERT_TRUE(open());
  EXPECT_EQ(entries_.refused, "");
  EXPECT_EQ(namesOf(entries_), "7A10bc.bin BuildVersion.txt README.txt ");
  // -1 stands for no program opened, as the runs did not ask for the package's own.
  EXPECT_EQ(entries_.program, -1);
  // BuildVersion.txt is reachable in two ways: as one of files and through this descriptor.
  ASSERT_GE(entries_.buildVersion, 0);
  EXPECT_EQ(contentOf(entries_.buildVersion), "7.14a.1.2b\n");
}

struct EntryCase {
  const char* what;
  std::function<bool()> make;  // makes package/entry; false: cannot be made here
  const char* expected;        // "refused", "left out", or the content read
};

TEST_F(PackageEntriesTest, EachKindOfEntryIsReadAsTheRunWouldOrStopsThePreview) {
  // Links are judged by where they end. "sub/../sub/./../7A10bc.bin" goes into sub and back twice
  // and ends at package/7A10bc.bin, so the image is read; "../outside.txt" climbs one level above
  // package and is refused. What is missing inside the package, or is a directory in it, is only
  // left out.
  const EntryCase kCases[] = {
      {"a regular file",
       [] {
         writeFile("package/entry", "plain");
         return true;
       },
       "plain"},
      {"a link to a file of the package", [] { return symlink("7A10bc.bin", "package/entry") == 0; },
       "image"},
      {"a link through a subdirectory and back",
       [] {
         mkdir("package/sub", 0755);
         return symlink("sub/../sub/./../7A10bc.bin", "package/entry") == 0;
       },
       "image"},
      {"a link to a link of the package",
       [] { return symlink("7A10bc.bin", "package/middle") == 0 && symlink("middle", "package/entry") == 0; },
       "image"},
      {"an absolute link into the package",
       [] {
         return symlink((std::filesystem::current_path() / "package/7A10bc.bin").c_str(), "package/entry") ==
                0;
       },
       "image"},
      {"an absolute link to a root-only file",
       [] {
         return symlink((std::filesystem::current_path() / "outside.txt").c_str(), "package/entry") == 0;
       },
       "refused"},
      {"a relative link out", [] { return symlink("../outside.txt", "package/entry") == 0; }, "refused"},
      {"a link in, then out",
       [] {
         return symlink("../outside.txt", "package/middle") == 0 && symlink("middle", "package/entry") == 0;
       },
       "refused"},
      {"a link to a directory outside", [] { return symlink("/etc", "package/entry") == 0; }, "refused"},
      {"a dangling link out", [] { return symlink("/nonexistent/file", "package/entry") == 0; }, "refused"},
      {"a link that never ends", [] { return symlink("entry", "package/entry") == 0; }, "refused"},
      {"a FIFO", [] { return mkfifo("package/entry", 0666) == 0; }, "refused"},
      {"a link to a FIFO of the package",
       [] { return mkfifo("package/fifo", 0666) == 0 && symlink("fifo", "package/entry") == 0; }, "refused"},
      {"a socket", [] { return makeSocket("package/entry"); }, "refused"},
      {"a device", [] { return mknod("package/entry", S_IFCHR | 0600, makedev(1, 3)) == 0; }, "refused"},
      {"a dangling link inside", [] { return symlink("BuildVersion-7.14a.txt", "package/entry") == 0; },
       "left out"},
      {"a subdirectory", [] { return mkdir("package/entry", 0755) == 0; }, "left out"},
      {"a link to the package itself", [] { return symlink(".", "package/entry") == 0; }, "left out"},
  };
  for (const EntryCase& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each case gets a directory of its own, so package/entry does not exist yet when make() runs
    // and nothing of an earlier case remains.
    ScopedTestDir inner;
    mkdir("package", 0755);
    writeFile("package/7A10bc.bin", "image");
    writeFile("outside.txt", "root's secret");
    PackageEntries entries;
    // Making a device needs privileges the test may lack, so such a case is skipped, not failed.
    // Nothing has been opened at this point, so there is nothing to close.
    if (!c.make()) {
      std::printf("skipped %s: cannot be made here\n", c.what);
      continue;
    }
    std::string err;
    ASSERT_TRUE(preview::openPackageEntries("package", false, &entries, &err)) << err;
    // The outcome is boiled down to one string: refused if entry is the name reported, the content
    // if entry is among the files, otherwise left out. Where middle or fifo would be refused too,
    // entry still has to be the name reported.
    std::string got = entries.refused == "entry" ? "refused" : "left out";
    for (const preview::PackageFile& file : entries.files) {
      if (file.name == "entry") got = contentOf(file.fd);
    }
    EXPECT_EQ(got, c.expected);
    if (got == "refused") {
      EXPECT_TRUE(entries.files.empty()) << "a refused package keeps nothing open";
    }
    preview::closePackageEntries(&entries);
  }
}

// The package's own program is judged only when the runs use it.
TEST_F(PackageEntriesTest, PackageProgramIsJudgedOnlyWhenItRuns) {
  ASSERT_EQ(symlink("../outside.txt", "package/nicflash"), 0);
  // The same link out of the package is passed over when the runs bring their own program and
  // stops the preview when they use the package's.
  ASSERT_TRUE(open(false));
  EXPECT_EQ(entries_.refused, "");
  ASSERT_TRUE(open(true));
  EXPECT_EQ(entries_.refused, "nicflash");

  PackageEntries linked;
  // Removes the link only; outside.txt, which it points to, stays.
  unlink("package/nicflash");
  writeFile("package/nicflash-1.0", "#!/bin/sh\n");
  ASSERT_EQ(symlink("nicflash-1.0", "package/nicflash"), 0);
  std::string err;
  ASSERT_TRUE(preview::openPackageEntries("package", true, &linked, &err)) << err;
  ASSERT_GE(linked.program, 0);
  EXPECT_EQ(contentOf(linked.program), "#!/bin/sh\n");
  // The link's target is an ordinary file of the package and is listed under its own name, while
  // nicflash itself is reachable only through program.
  EXPECT_EQ(namesOf(linked), "7A10bc.bin BuildVersion.txt nicflash-1.0 ");
  preview::closePackageEntries(&linked);
}

}  // namespace
