// One update run at a time on a machine: an exclusive lock on one file in a directory only
// root can change, held until the process and every command it started have ended, with
// the holder's process id in it for the run that finds it taken.
#pragma once

#include <string>

inline constexpr const char* kRunLockDir = "/run/nicflash";
inline constexpr const char* kRunLockFileName = "lock";

enum class RunLockState {
  kTaken,        // this process holds the lock now
  kBusy,         // another process holds it
  kUnsafe,       // the directory or the file in it could be changed by another user
  kUnavailable,  // the lock cannot be used (no /run, read-only, not root); the run goes on
};

struct RunLock {
  RunLockState state = RunLockState::kUnavailable;
  int holderPid = 0;        // kBusy: the process id the holder wrote, 0 when none could be read
  bool holderGone = false;  // kBusy: that process no longer exists (a command of it holds the lock)
  std::string reason;       // kUnsafe: what is wrong; kUnavailable: why, as the system says it
};

// The lock file's path in dir.
std::string runLockPath(const std::string& dir);

// Takes the lock in dir (created 0700 when missing; never through a link): its file is
// created 0600 or set to 0600, our process id written into it. The descriptor is inherited
// by every child, so the lock lasts while a command of this run still runs. Taking the
// same directory again in this process keeps the lock it holds.
RunLock takeRunLock(const std::string& dir);

// Gives up the lock this process holds; for tests.
void releaseRunLockForTesting();
