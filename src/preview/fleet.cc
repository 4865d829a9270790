// The parallel runs of a preview: a sandbox per job, each running its hosts one after
// another, read through a pipe.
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

// One sandbox of the fleet and the host it runs, if any.
struct Worker {
  Sandbox sandbox;
  bool busy = false;
  size_t index = 0;
  std::string bytes;
  Clock::time_point deadline;
  bool timedOut = false;
};

// Reads what is there; false at the end of the pipe.
bool readSome(Worker* worker) {
  char buffer[1 << 16];
  ssize_t n = read(worker->sandbox.results, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  // A result longer than any cannot decode: what comes after its bound is not kept.
  if (worker->bytes.size() <= kMaxSandboxResultBytes) worker->bytes.append(buffer, static_cast<size_t>(n));
  return true;
}

std::string timeoutReason(int timeoutSeconds) {
  return "no result after " + std::to_string(timeoutSeconds) + " seconds; the run was stopped";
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
  std::vector<Worker> workers(std::min(static_cast<size_t>(std::max(jobs, 1)), machines.size()));
  size_t next = 0;
  auto complete = [&](size_t index, SandboxResult result) {
    results[index] = std::move(result);
    if (finished) finished(index, results[index]);
  };
  auto failHost = [&](size_t index, const std::string& why) {
    SandboxResult failed;
    failed.error = why;
    complete(index, failed);
  };
  // A sandbox that ended gives its host, if it had one, the reason; the next host gets a
  // new sandbox.
  auto retire = [&](Worker* w, bool kill) {
    std::string why = endSandbox(&w->sandbox, kill);
    if (w->busy) failHost(w->index, w->timedOut ? timeoutReason(timeoutSeconds) : why);
    *w = Worker();
  };
  for (;;) {
    // Every idle sandbox gets the next host; without hosts left it ends.
    for (Worker& w : workers) {
      while (!w.busy && next < machines.size()) {
        size_t index = next++;
        const HostRequest request = {index < hosts.size() ? hosts[index] : std::string(), machines[index]};
        std::string err;
        if (request.machine.size() > kMaxMachineBytes) {
          failHost(index, "the machine description is larger than any");
          continue;
        }
        if (w.sandbox.pid < 0 && !startSandbox(setup, &w.sandbox, &err)) {
          failHost(index, err);
          continue;
        }
        w.busy = true;
        w.index = index;
        w.deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
        // A sandbox gone since its last host cannot take it: its pipe ends without a
        // result, or with the reason it could not start, and it is retired then.
        sendHost(w.sandbox, request);
      }
      if (!w.busy && w.sandbox.pid > 0) retire(&w, false);
    }
    std::vector<Worker*> running;
    for (Worker& w : workers) {
      if (w.busy) running.push_back(&w);
    }
    if (running.empty()) break;
    std::vector<pollfd> polls;
    Clock::time_point nearest = running.front()->deadline;
    for (const Worker* w : running) {
      polls.push_back({w->sandbox.results, POLLIN, 0});
      nearest = std::min(nearest, w->deadline);
    }
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nearest - Clock::now()).count();
    int ready = poll(polls.data(), polls.size(), static_cast<int>(std::clamp<long long>(wait, 0, 60000)));
    if (ready < 0 && errno != EINTR) {
      // Nothing can be read any more: every run still going is stopped and reported.
      std::string why = std::string("poll: ") + std::strerror(errno);
      for (Worker* w : running) {
        endSandbox(&w->sandbox, true);
        failHost(w->index, why);
        *w = Worker();
      }
      continue;
    }
    Clock::time_point now = Clock::now();
    for (size_t i = 0; i < running.size(); ++i) {
      Worker& w = *running[i];
      bool open = true;
      if (ready > 0 && (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) open = readSome(&w);
      size_t length = w.timedOut ? 0 : sandboxResultLength(w.bytes);
      if (length == kNotAMessage || (length > 0 && length < w.bytes.size())) {
        // Not the helper's words: the sandbox is done for.
        retire(&w, true);
        continue;
      }
      if (length > 0) {
        SandboxResult result = decodeSandboxResult(w.bytes);
        w.bytes.clear();
        w.busy = false;
        complete(w.index, std::move(result));
        continue;
      }
      if (open && !w.timedOut && now >= w.deadline) {
        kill(-w.sandbox.pid, SIGKILL);
        w.timedOut = true;
      }
      if (!open) retire(&w, false);
    }
  }
  return results;
}

}  // namespace preview
