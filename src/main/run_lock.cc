// The run lock: flock on one file, held by an open descriptor until the process ends.
#include "main/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/text_format.h"

namespace {

constexpr mode_t kLockFileMode = 0644;
constexpr const char* kNotRegular = "not a regular file";
// A holder writes its process id right after taking the lock; a run that finds the lock
// taken in between waits this many times this long for it.
constexpr int kPidReadTries = 50;
constexpr long kPidReadPauseNs = 2L * 1000 * 1000;

int g_lockFd = -1;
std::string g_lockPath;

RunLock unavailable(const char* reason) {
  RunLock lock;
  lock.state = RunLockState::kUnavailable;
  lock.reason = reason;
  return lock;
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

}  // namespace

RunLock takeRunLock(const std::string& path) {
  RunLock lock;
  if (g_lockFd >= 0 && g_lockPath == path) {
    lock.state = RunLockState::kTaken;
    return lock;
  }
  // Non-blocking open: a FIFO planted at the path must not hold the run up.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, kLockFileMode);
  if (fd < 0) return unavailable(std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    int reason = errno;
    close(fd);
    return unavailable(std::strerror(reason));
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return unavailable(kNotRegular);
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int reason = errno;
    if (reason == EWOULDBLOCK) {
      lock.state = RunLockState::kBusy;
      lock.holderPid = readHolderPid(fd);
      close(fd);
      return lock;
    }
    close(fd);
    return unavailable(std::strerror(reason));
  }
  // Whatever the umask, the file reads as 0644, so that anyone can see who holds it.
  if (st.st_uid == geteuid() && (st.st_mode & 07777) != kLockFileMode) fchmod(fd, kLockFileMode);
  writeOwnPid(fd);
  if (g_lockFd >= 0) close(g_lockFd);
  g_lockFd = fd;
  g_lockPath = path;
  lock.state = RunLockState::kTaken;
  return lock;
}

void releaseRunLockForTesting() {
  if (g_lockFd >= 0) close(g_lockFd);
  g_lockFd = -1;
  g_lockPath.clear();
}
