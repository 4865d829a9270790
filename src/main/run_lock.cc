// The run lock: flock on one file, held by an open descriptor until the process and its
// children end.
#include "main/run_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/text_format.h"

namespace {

constexpr mode_t kLockDirMode = 0700;
constexpr mode_t kLockFileMode = 0600;
constexpr const char* kSymbolicLink = "a symbolic link";
constexpr const char* kNotDirectory = "not a directory";
constexpr const char* kOtherOwner = "owned by another user";
constexpr const char* kWritableByOthers = "writable by other users";
constexpr const char* kLockNotRegular = "the lock file is not a regular file";
// A holder writes its process id right after taking the lock; a run that finds the lock
// taken in between waits this many times this long for it.
constexpr int kPidReadTries = 50;
constexpr long kPidReadPauseNs = 2L * 1000 * 1000;

int g_lockFd = -1;
std::string g_lockDir;

RunLock withReason(RunLockState state, const std::string& reason) {
  RunLock lock;
  lock.state = state;
  lock.reason = reason;
  return lock;
}

RunLock unavailable(int error) { return withReason(RunLockState::kUnavailable, std::strerror(error)); }

// What makes the directory unsafe, the first match in this order; nullptr when it is safe.
const char* unsafeDirectory(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return kSymbolicLink;
  if (!S_ISDIR(st.st_mode)) return kNotDirectory;
  if (st.st_uid != 0 && st.st_uid != geteuid()) return kOtherOwner;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return kWritableByOthers;
  return nullptr;
}

// The decimal process id at the start of the file, 0 when there is none.
int readHolderPid(int fd) {
  for (int attempt = 0; attempt < kPidReadTries; ++attempt) {
    char text[32] = {};
    ssize_t length = pread(fd, text, sizeof text - 1, 0);
    if (length > 0) {
      char* end = nullptr;
      long pid = std::strtol(text, &end, 10);
      if (end != text && *end == '\n' && pid > 0 && pid <= 0x7fffffff) return static_cast<int>(pid);
    }
    const struct timespec pause = {0, kPidReadPauseNs};
    nanosleep(&pause, nullptr);
  }
  return 0;
}

// The file holds only our process id; what an earlier holder wrote goes.
void writeOwnPid(int fd) {
  const std::string text = strprintf("%d\n", static_cast<int>(getpid()));
  if (ftruncate(fd, 0) == 0) {
    ssize_t written = pwrite(fd, text.data(), text.size(), 0);
    (void)written;  // the id only informs a waiting run; the lock holds without it
  }
}

// The directory opened without following a link, made when missing. -1 with *lock set
// when it cannot be used.
int openLockDirectory(const std::string& dir, RunLock* lock) {
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      *lock = unavailable(errno);
      return -1;
    }
    if (mkdir(dir.c_str(), kLockDirMode) != 0 && errno != EEXIST) {
      *lock = unavailable(errno);
      return -1;
    }
    if (lstat(dir.c_str(), &st) != 0) {
      *lock = unavailable(errno);
      return -1;
    }
  }
  if (const char* reason = unsafeDirectory(st)) {
    *lock = withReason(RunLockState::kUnsafe, reason);
    return -1;
  }
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat opened {};
  // Swapped between the look and the open: only root could, but the look must hold.
  if (fd >= 0 && (fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)) {
    close(fd);
    *lock = withReason(RunLockState::kUnsafe, kNotDirectory);
    return -1;
  }
  if (fd < 0) *lock = unavailable(errno);
  return fd;
}

}  // namespace

std::string runLockPath(const std::string& dir) { return dir + "/" + kRunLockFileName; }

RunLock takeRunLock(const std::string& dir) {
  RunLock lock;
  if (g_lockFd >= 0 && g_lockDir == dir) {
    lock.state = RunLockState::kTaken;
    return lock;
  }
  const int dirFd = openLockDirectory(dir, &lock);
  if (dirFd < 0) return lock;
  struct stat st {};
  if (fstatat(dirFd, kRunLockFileName, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
    close(dirFd);
    return withReason(RunLockState::kUnsafe, kLockNotRegular);
  }
  // Not close-on-exec: every command inherits the lock. Non-blocking open and no link
  // followed, should anything but a regular file stand there after all.
  int fd = openat(dirFd, kRunLockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, kLockFileMode);
  const int openError = errno;
  close(dirFd);
  if (fd < 0) {
    if (openError == ELOOP || openError == EISDIR) return withReason(RunLockState::kUnsafe, kLockNotRegular);
    return unavailable(openError);
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return withReason(RunLockState::kUnsafe, kLockNotRegular);
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int reason = errno;
    if (reason != EWOULDBLOCK) {
      close(fd);
      return unavailable(reason);
    }
    lock.state = RunLockState::kBusy;
    lock.holderPid = readHolderPid(fd);
    close(fd);
    lock.holderGone = lock.holderPid > 0 && kill(lock.holderPid, 0) != 0 && errno == ESRCH;
    return lock;
  }
  if ((st.st_mode & 07777) != kLockFileMode) fchmod(fd, kLockFileMode);
  writeOwnPid(fd);
  if (g_lockFd >= 0) close(g_lockFd);
  g_lockFd = fd;
  g_lockDir = dir;
  lock.state = RunLockState::kTaken;
  return lock;
}

void releaseRunLockForTesting() {
  if (g_lockFd >= 0) close(g_lockFd);
  g_lockFd = -1;
  g_lockDir.clear();
}
