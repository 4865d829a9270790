// The parallel runs of a preview: one forked sandbox per host, read through a pipe.
#include "preview/fleet.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "preview/fail.h"

namespace preview {
namespace {

using Clock = std::chrono::steady_clock;

struct Worker {
  pid_t pid = -1;
  int fd = -1;
  size_t index = 0;
  std::string bytes;
  Clock::time_point deadline;
  bool timedOut = false;
};

bool startWorker(const SandboxSetup& setup, const std::string& machine, const std::string& host, size_t index,
                 int timeoutSeconds, Worker* worker, std::string* err) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return failWith(err, std::string("pipe: ") + std::strerror(errno));
  // Buffered output must not be written twice by the child.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    *err = std::string("fork: ") + std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    // Its own process group, so that a time-out ends every process of the host at once.
    setpgid(0, 0);
    runSandbox(setup, machine, host, fds[1]);
  }
  setpgid(pid, pid);
  close(fds[1]);
  worker->pid = pid;
  worker->fd = fds[0];
  worker->index = index;
  worker->deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  return true;
}

SandboxResult finishWorker(Worker* worker, int timeoutSeconds) {
  close(worker->fd);
  int status = 0;
  while (waitpid(worker->pid, &status, 0) < 0 && errno == EINTR) {
  }
  SandboxResult result;
  if (worker->timedOut) {
    result.error = "no result after " + std::to_string(timeoutSeconds) + " seconds; the run was stopped";
  } else if (worker->bytes.empty() && WIFSIGNALED(status)) {
    result.error = std::string("the preview process died: ") + strsignal(WTERMSIG(status));
  } else {
    result = decodeSandboxResult(worker->bytes);
  }
  return result;
}

// Reads what is there; false at the end of the pipe.
bool readSome(Worker* worker) {
  char buffer[1 << 16];
  ssize_t n = read(worker->fd, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  // A result longer than any cannot decode: what comes after its bound is not kept.
  if (worker->bytes.size() <= kMaxSandboxResultBytes) worker->bytes.append(buffer, static_cast<size_t>(n));
  return true;
}

}  // namespace

int availableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

std::vector<SandboxResult> runFleet(const SandboxSetup& setup, const std::vector<std::string>& machines,
                                    const std::vector<std::string>& hosts, int jobs, int timeoutSeconds,
                                    const std::function<void(size_t, SandboxResult&)>& finished) {
  std::vector<SandboxResult> results(machines.size());
  std::vector<Worker> running;
  size_t next = 0;
  auto complete = [&](size_t index, SandboxResult result) {
    results[index] = std::move(result);
    if (finished) finished(index, results[index]);
  };
  while (next < machines.size() || !running.empty()) {
    while (running.size() < static_cast<size_t>(std::max(jobs, 1)) && next < machines.size()) {
      Worker worker;
      std::string err;
      size_t index = next++;
      const std::string host = index < hosts.size() ? hosts[index] : std::string();
      if (!startWorker(setup, machines[index], host, index, timeoutSeconds, &worker, &err)) {
        SandboxResult failed;
        failed.error = err;
        complete(index, failed);
        continue;
      }
      running.push_back(std::move(worker));
    }
    if (running.empty()) continue;
    std::vector<pollfd> polls;
    Clock::time_point nearest = running.front().deadline;
    for (const Worker& w : running) {
      polls.push_back({w.fd, POLLIN, 0});
      nearest = std::min(nearest, w.deadline);
    }
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nearest - Clock::now()).count();
    int ready = poll(polls.data(), polls.size(), static_cast<int>(std::clamp<long long>(wait, 0, 60000)));
    if (ready < 0 && errno != EINTR) {
      // Nothing can be read any more: every run still going is stopped and reported.
      std::string why = std::string("poll: ") + std::strerror(errno);
      for (Worker& w : running) {
        kill(-w.pid, SIGKILL);
        SandboxResult failed = finishWorker(&w, timeoutSeconds);
        failed.error = why;
        complete(w.index, failed);
      }
      running.clear();
      continue;
    }
    Clock::time_point now = Clock::now();
    for (size_t i = running.size(); i-- > 0;) {
      Worker& w = running[i];
      bool open = true;
      if (ready > 0 && (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) open = readSome(&w);
      if (open && !w.timedOut && now >= w.deadline) {
        kill(-w.pid, SIGKILL);
        w.timedOut = true;
      }
      if (!open) {
        complete(w.index, finishWorker(&w, timeoutSeconds));
        running.erase(running.begin() + static_cast<long>(i));
      }
    }
  }
  return results;
}

}  // namespace preview
