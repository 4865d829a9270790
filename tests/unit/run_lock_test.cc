// The run lock: taken with our process id, busy with the holder's, unusable with a reason.
#include "main/run_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "test_support.h"

namespace {

using testsupport::exists;
using testsupport::readFile;
using testsupport::ScopedTestDir;
using testsupport::writeFile;

// Another run's hold on the lock file: its own open file, locked, with its content.
class OtherHolder {
 public:
  OtherHolder(const std::string& path, const std::string& content) {
    writeFile(path, content);
    fd_ = open(path.c_str(), O_RDWR);
    locked_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~OtherHolder() {
    if (fd_ >= 0) close(fd_);
  }
  bool locked() const { return locked_; }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

class RunLockTest : public ::testing::Test {
 protected:
  RunLockTest() : lockDir_(dir_.path() + "/nicflash"), path_(lockDir_ + "/lock") {}
  ~RunLockTest() override { releaseRunLockForTesting(); }
  ScopedTestDir dir_;
  std::string lockDir_;
  std::string path_;
};

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(RunLockTest, TakenLockHoldsOnlyOurPidAndOnlyRootCanReadIt) {
  const std::string ours = std::to_string(getpid()) + "\n";
  for (bool stale : {false, true}) {
    SCOPED_TRACE(stale ? "left by an earlier run" : "new");
    releaseRunLockForTesting();
    if (stale) {
      writeFile(path_, "4194304\nsomething longer than our id\n");
      chmod(path_.c_str(), 0666);
    }
    mode_t previous = umask(0);
    RunLock lock = takeRunLock(lockDir_);
    umask(previous);
    EXPECT_EQ(RunLockState::kTaken, lock.state);
    EXPECT_EQ(ours, readFile(path_));
    EXPECT_EQ(0700u, modeOf(lockDir_));
    EXPECT_EQ(0600u, modeOf(path_));
    // Taking it again in the same process keeps it.
    EXPECT_EQ(RunLockState::kTaken, takeRunLock(lockDir_).state);
  }
}

TEST_F(RunLockTest, HeldByAnotherRunIsBusyWithTheIdItWrote) {
  ASSERT_EQ(0, mkdir(lockDir_.c_str(), 0700));
  struct Row {
    std::string content;
    int pid;
    bool gone;
  };
  const int unused = testsupport::endedProcessId();
  const Row rows[] = {
      {std::to_string(getppid()) + "\n", getppid(), false},
      {std::to_string(unused) + "\n", unused, true},
      // A holder that has not written its id yet, or wrote something else.
      {"", 0, false},
      {"12ab\n", 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.content);
    OtherHolder other(path_, row.content);
    ASSERT_TRUE(other.locked());
    RunLock lock = takeRunLock(lockDir_);
    EXPECT_EQ(RunLockState::kBusy, lock.state);
    EXPECT_EQ(row.pid, lock.holderPid);
    EXPECT_EQ(row.gone, lock.holderGone);
    EXPECT_EQ(row.content, readFile(path_));
  }
  // Once the other run has ended the lock is free.
  EXPECT_EQ(RunLockState::kTaken, takeRunLock(lockDir_).state);
}

// What another user could plant or bend: each state is refused with its reason, the first
// in the documented order, and nothing is followed or changed.
TEST_F(RunLockTest, UnsafeDirectoryOrLockFileIsRefusedWithItsReason) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  struct Row {
    const char* what;
    std::function<void(const std::string& dir)> plant;
    const char* reason;
  };
  const Row rows[] = {
      {"link to a directory",
       [](const std::string& d) {
         mkdir((d + ".elsewhere").c_str(), 0700);
         symlink((d + ".elsewhere").c_str(), d.c_str());
       },
       "a symbolic link"},
      {"file", [](const std::string& d) { writeFile(d, ""); }, "not a directory"},
      {"FIFO", [](const std::string& d) { mkfifo(d.c_str(), 0600); }, "not a directory"},
      {"another user's",
       [](const std::string& d) {
         mkdir(d.c_str(), 0777);
         chmod(d.c_str(), 0777);
         chown(d.c_str(), 65534, 65534);
       },
       "owned by another user"},
      {"group-writable", [](const std::string& d) { mkdir(d.c_str(), 0770), chmod(d.c_str(), 0770); },
       "writable by other users"},
      {"world-writable and sticky",
       [](const std::string& d) { mkdir(d.c_str(), 0), chmod(d.c_str(), 01777); }, "writable by other users"},
      {"lock file a link",
       [](const std::string& d) {
         mkdir(d.c_str(), 0700);
         symlink("/etc/passwd", (d + "/lock").c_str());
       },
       "the lock file is not a regular file"},
      {"lock file a FIFO",
       [](const std::string& d) {
         mkdir(d.c_str(), 0700);
         mkfifo((d + "/lock").c_str(), 0600);
       },
       "the lock file is not a regular file"},
      {"lock file a directory",
       [](const std::string& d) {
         mkdir(d.c_str(), 0700);
         mkdir((d + "/lock").c_str(), 0700);
       },
       "the lock file is not a regular file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScopedTestDir rowDir;
    const std::string dir = rowDir.path() + "/nicflash";
    row.plant(dir);
    const mode_t before = modeOf(dir);
    RunLock lock = takeRunLock(dir);
    EXPECT_EQ(RunLockState::kUnsafe, lock.state);
    EXPECT_EQ(row.reason, lock.reason);
    EXPECT_EQ(before, modeOf(dir));
    EXPECT_FALSE(exists(rowDir.path() + "/nicflash.elsewhere/lock"));
  }
}

// No /run, a read-only one, or a user who may not write there: the run goes on unlocked.
TEST_F(RunLockTest, UnusableRunDirectoryIsReportedWithItsReason) {
  RunLock lock = takeRunLock(dir_.path() + "/no-such-run/nicflash");
  EXPECT_EQ(RunLockState::kUnavailable, lock.state);
  EXPECT_EQ("No such file or directory", lock.reason);
}

TEST_F(RunLockTest, ChildrenInheritTheLock) {
  ASSERT_EQ(RunLockState::kTaken, takeRunLock(lockDir_).state);
  ASSERT_EQ(0, std::system("ls -l /proc/self/fd/ >descriptors"));
  EXPECT_NE(std::string::npos, readFile("descriptors").find(path_));
}

}  // namespace
