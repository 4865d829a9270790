// The bounded read and the atomic replace against what another party can put in their
// way: a link, a FIFO, a file too large, a taken temporary name, a full disk.
#include "base/safe_file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "base/control_bytes.h"
#include "test_support.h"

namespace {

using testsupport::exists;
using testsupport::readFile;
using testsupport::ScopedTestDir;
using testsupport::writeFile;

struct Read {
  ReadFault fault;
  int error;
  std::string text;
};

Read readAt(const std::string& name, size_t limit) {
  Read read{};
  struct stat st {};
  read.fault = readRegularFile(AT_FDCWD, name, limit, &read.text, &st, &read.error);
  return read;
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SafeFileIoTest, ReadsARegularFileUpToItsBound) {
  ScopedTestDir dir;
  writeFile("exact", std::string(10, 'a'));
  writeFile("over", std::string(100000, 'b'));
  writeFile("empty", "");

  Read exact = readAt("exact", 10);
  EXPECT_EQ(exact.fault, ReadFault::kNone);
  EXPECT_EQ(exact.text, std::string(10, 'a'));
  EXPECT_EQ(readAt("empty", 10).fault, ReadFault::kNone);

  // Larger than the bound, by one byte or by far: refused, the first bytes kept.
  Read byOne = readAt("exact", 9);
  EXPECT_EQ(byOne.fault, ReadFault::kTooLarge);
  EXPECT_EQ(byOne.text, std::string(9, 'a'));
  Read far = readAt("over", 70000);
  EXPECT_EQ(far.fault, ReadFault::kTooLarge);
  EXPECT_EQ(far.text.size(), 70000u);
  EXPECT_EQ(readFaultText(ReadFault::kTooLarge, 0, 70000), "larger than 70000 bytes");
}

TEST(SafeFileIoTest, NeverFollowsALinkNorWaitsOnAFifo) {
  ScopedTestDir dir;
  writeFile("target", "secret\n");
  ASSERT_EQ(symlink("target", "link"), 0);
  ASSERT_EQ(mkfifo("fifo", 0666), 0);
  ASSERT_EQ(mkdir("folder", 0755), 0);

  Read link = readAt("link", 100);
  EXPECT_EQ(link.fault, ReadFault::kSystem);
  EXPECT_EQ(link.error, ELOOP);
  EXPECT_EQ(link.text, "");
  // No writer ever opens the FIFO: a blocking open would hang the test here.
  EXPECT_EQ(readAt("fifo", 100).fault, ReadFault::kNotRegular);
  EXPECT_EQ(readAt("folder", 100).fault, ReadFault::kNotRegular);
  EXPECT_EQ(readFaultText(ReadFault::kNotRegular, 0, 100), "not a regular file");
  Read missing = readAt("missing", 100);
  EXPECT_EQ(missing.fault, ReadFault::kSystem);
  EXPECT_EQ(readFaultText(missing.fault, missing.error, 100), "No such file or directory");
  // Opened alone, for a reader of its own: a descriptor only for the regular file.
  for (const char* name : {"target", "link", "fifo", "folder", "missing"}) {
    FileDescriptor file(open(".", O_RDONLY | O_CLOEXEC));  // replaced, never leaked
    struct stat st {};
    int error = 0;
    ReadFault fault = openRegularFile(AT_FDCWD, name, &file, &st, &error);
    EXPECT_EQ(fault, readAt(name, 100).fault) << name;
    EXPECT_EQ(file.isOpen(), fault == ReadFault::kNone) << name;
  }
}

TEST(SafeFileIoTest, ReplacesWholeWithItsModeAndLeavesNoTemporaryName) {
  const struct {
    ModeRule rule;
    mode_t expected;  // under umask 077
  } rows[] = {{ModeRule::kExact, 0644}, {ModeRule::kLessUmask, 0600}};
  for (const auto& row : rows) {
    ScopedTestDir dir;
    writeFile("state", "old\n");
    FileDescriptor here(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    mode_t saved = umask(077);
    int error = replaceFileAt(here.fd, "state", "new\n", 0644, row.rule);
    umask(saved);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(readFile("state"), "new\n");
    struct stat st {};
    ASSERT_EQ(stat("state", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, row.expected);
    EXPECT_EQ(entries("."), std::vector<std::string>{"state"});
  }
}

TEST(SafeFileIoTest, ALinkAtTheNameOrTheTemporaryNameIsNeverWrittenThrough) {
  ScopedTestDir dir;
  writeFile("elsewhere", "kept\n");
  ASSERT_EQ(symlink("elsewhere", "state"), 0);
  // Another user guessed the first temporary name and put a link there.
  ASSERT_EQ(symlink("elsewhere", temporaryNameFor("state", getpid(), 0).c_str()), 0);
  FileDescriptor here(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));

  ASSERT_EQ(replaceFileAt(here.fd, "state", "new\n", 0644), 0);
  EXPECT_EQ(readFile("elsewhere"), "kept\n");
  struct stat st {};
  ASSERT_EQ(lstat("state", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(readFile("state"), "new\n");
  EXPECT_EQ(entries("."),
            (std::vector<std::string>{temporaryNameFor("state", getpid(), 0), "elsewhere", "state"}));
}

TEST(SafeFileIoTest, ALinkReplacesWhateverStoodAtItsNameAndNoTemporaryNameStays) {
  ScopedTestDir dir;
  writeFile("new", "n\n");
  FileDescriptor here(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A file, then a link to something else; the first temporary name taken by a file.
  writeFile("latest", "a file\n");
  ASSERT_EQ(replaceLinkAt(here.fd, "latest", "new"), 0);
  ASSERT_EQ(symlink("elsewhere", "other"), 0);
  writeFile(temporaryNameFor("other", getpid(), 0), "taken\n");
  ASSERT_EQ(replaceLinkAt(here.fd, "other", "new"), 0);

  for (const char* name : {"latest", "other"}) {
    EXPECT_EQ(std::filesystem::read_symlink(name), "new") << name;
  }
  EXPECT_EQ(readFile(temporaryNameFor("other", getpid(), 0)), "taken\n");
  EXPECT_EQ(entries("."),
            (std::vector<std::string>{temporaryNameFor("other", getpid(), 0), "latest", "new", "other"}));
  // No directory to make it in: the error, nothing made.
  FileDescriptor none(open("new", O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(replaceLinkAt(none.fd, "latest", "new"), ENOTDIR);
}

TEST(SafeFileIoTest, TemporaryNamesAreKnownAgainForTheirName) {
  EXPECT_TRUE(isTemporaryNameFor(temporaryNameFor("state", 4242, 7), "state"));
  EXPECT_TRUE(isTemporaryNameFor(".state.1.0.tmp", "state"));
  for (const char* other :
       {".state.1.tmp", ".state..0.tmp", ".state.1..tmp", ".state.1.0x.tmp", ".state.1.0.tmp~",
        "state.1.0.tmp", ".states.1.0.tmp", ".other.1.0.tmp", ".state.1.0.2.tmp", ".state."})
    EXPECT_FALSE(isTemporaryNameFor(other, "state")) << other;
}

// Replaces a file on a tmpfs of one page in a private mount namespace, in a child so that
// the test's own mounts stay as they are. The child's exit code: the error number.
int replaceOnFullDisk(const std::string& mountPoint, const std::string& text) {
  pid_t child = fork();
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=4k") != 0) {
      _exit(255);
    }
    int fd = open((mountPoint + "/state").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 || write(fd, "old\n", 4) != 4 || close(fd) != 0) _exit(254);
    FileDescriptor dirFd(open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int error = replaceFileAt(dirFd.fd, "state", text, 0644);
    // What is left must be the old file alone, whole.
    std::vector<std::string> left = entries(mountPoint);
    if (left != std::vector<std::string>{"state"} || readFile(mountPoint + "/state") != "old\n") _exit(253);
    _exit(error);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 252;
}

TEST(SafeFileIoTest, AFullDiskLeavesTheOldFileWholeAndNoTemporaryName) {
  ScopedTestDir dir;
  ASSERT_EQ(mkdir("disk", 0755), 0);
  int result = replaceOnFullDisk(dir.path() + "/disk", std::string(1 << 20, 'x'));
  if (result == 255) GTEST_SKIP() << "no private mount namespace here (needs root)";
  ASSERT_NE(result, 254) << "the old file could not be written";
  ASSERT_NE(result, 253) << "the full disk left more than the old file, or changed it";
  EXPECT_EQ(result, ENOSPC);
}

TEST(ControlBytesTest, ShownAsQuestionMarks) {
  const std::string text = std::string("a\nb\x1b[2Jc\x7f\t") + "\xc3\xa9";
  EXPECT_EQ(controlBytesAsQuestionMarks(text), "a?b?[2Jc??\xc3\xa9");
  EXPECT_TRUE(holdsControlBytes(text));
  EXPECT_FALSE(holdsControlBytes("plain \xc3\xa9 text"));
}

}  // namespace
