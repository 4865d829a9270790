// One update run at a time on a machine: an exclusive lock on one file, held until the
// process ends, with the holder's process id in it for the run that finds it taken.
#pragma once

#include <string>

inline constexpr const char* kRunLockPath = "/run/lock/nicflash.lock";

enum class RunLockState {
  kTaken,        // this process holds the lock now
  kBusy,         // another process holds it
  kUnavailable,  // the lock file cannot be used; the run goes on without a lock
};

struct RunLock {
  RunLockState state = RunLockState::kUnavailable;
  int holderPid = 0;   // kBusy: the process id the holder wrote, 0 when none could be read
  std::string reason;  // kUnavailable: why, as the system says it
};

// Takes the lock at path (created 0644, never through a link, not inherited by children)
// and writes our process id into it. Taking the same path again in this process keeps
// the lock it holds.
RunLock takeRunLock(const std::string& path);

// Gives up the lock this process holds; for tests.
void releaseRunLockForTesting();
