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
  RunLockTest() : path_(dir_.path() + "/nicflash.lock") {}
  ~RunLockTest() override { releaseRunLockForTesting(); }
  ScopedTestDir dir_;
  std::string path_;
};

TEST_F(RunLockTest, TakenLockHoldsOnlyOurPidAndReadsForAll) {
  const std::string ours = std::to_string(getpid()) + "\n";
  for (bool stale : {false, true}) {
    SCOPED_TRACE(stale ? "left by an earlier run" : "new");
    releaseRunLockForTesting();
    unlink(path_.c_str());
    if (stale) writeFile(path_, "4194304\nsomething longer than our id\n");
    mode_t previous = umask(077);
    RunLock lock = takeRunLock(path_);
    umask(previous);
    EXPECT_EQ(RunLockState::kTaken, lock.state);
    EXPECT_EQ(ours, readFile(path_));
    struct stat st {};
    ASSERT_EQ(0, stat(path_.c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 07777);
    // Taking it again in the same process keeps it.
    EXPECT_EQ(RunLockState::kTaken, takeRunLock(path_).state);
  }
}

TEST_F(RunLockTest, HeldByAnotherRunIsBusyWithTheIdItWrote) {
  struct Row {
    const char* content;
    int pid;
  };
  const Row rows[] = {
      {"4242\n", 4242},
      // A holder that has not written its id yet, or wrote something else.
      {"", 0},
      {"12ab\n", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.content);
    OtherHolder other(path_, row.content);
    ASSERT_TRUE(other.locked());
    RunLock lock = takeRunLock(path_);
    EXPECT_EQ(RunLockState::kBusy, lock.state);
    EXPECT_EQ(row.pid, lock.holderPid);
    EXPECT_EQ(row.content, readFile(path_));
  }
  // Once the other run has ended the lock is free.
  EXPECT_EQ(RunLockState::kTaken, takeRunLock(path_).state);
}

TEST_F(RunLockTest, UnusableLockFileIsReportedWithItsReason) {
  struct Row {
    const char* what;
    // Plants what stands at the path (under the given directory) and returns the path.
    std::function<std::string(const std::string& dir)> plant;
    const char* reason;
  };
  const Row rows[] = {
      {"missing directory", [](const std::string& d) { return d + "/no-such-dir/nicflash.lock"; },
       "No such file or directory"},
      {"link",
       [](const std::string& d) {
         symlink("elsewhere", (d + "/link").c_str());
         return d + "/link";
       },
       "Too many levels of symbolic links"},
      {"FIFO",
       [](const std::string& d) {
         mkfifo((d + "/fifo").c_str(), 0644);
         return d + "/fifo";
       },
       "not a regular file"},
      {"directory",
       [](const std::string& d) {
         mkdir((d + "/dir").c_str(), 0755);
         return d + "/dir";
       },
       "Is a directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RunLock lock = takeRunLock(row.plant(dir_.path()));
    EXPECT_EQ(RunLockState::kUnavailable, lock.state);
    EXPECT_EQ(row.reason, lock.reason);
  }
  EXPECT_FALSE(exists("elsewhere"));
}

TEST_F(RunLockTest, ChildrenDoNotInheritTheLock) {
  ASSERT_EQ(RunLockState::kTaken, takeRunLock(path_).state);
  ASSERT_EQ(0, std::system("ls -l /proc/self/fd/ >descriptors"));
  EXPECT_EQ(std::string::npos, readFile("descriptors").find("nicflash.lock"));
}

}  // namespace
