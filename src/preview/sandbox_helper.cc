// Inside a sandbox: the helper that runs its hosts one after another, each in namespaces
// of its own with fresh mounts, and each host's run with no capability left.
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/mount.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/write_all.h"
#include "nicflash/log_files.h"
#include "preview/sandbox.h"
#include "preview/scratch_package.h"

extern char** environ;

namespace preview {
namespace {

constexpr const char* kHelperFile = "/tmp/nicflash-preview/run";
constexpr const char* kProgramName = "nicflash";

// Each host's own namespaces inside the sandbox: its processes end with it, and its
// mounts, host name and IPC objects are its own.
constexpr unsigned long kHostNamespaces = CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWUTS | CLONE_NEWIPC;

// The devices and links of each host's own /dev, bound from the sandbox's.
constexpr const char* kDevices[] = {"null", "zero", "full", "random", "urandom", "tty"};
constexpr const char* kDevLinks[][2] = {
    {"/proc/self/fd", "/dev/fd"},
    {"/proc/self/fd/0", "/dev/stdin"},
    {"/proc/self/fd/1", "/dev/stdout"},
    {"/proc/self/fd/2", "/dev/stderr"},
};

// Whether the helper may limit the run's address space: a sanitized build reserves more
// than any limit leaves.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kLimitAddressSpace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif
#else
constexpr bool kLimitAddressSpace = true;
#endif

// What the helper was given for all its hosts.
struct HelperPlan {
  int requestFd = -1;
  int resultFd = -1;
  long processes = 0;
  long long tmpBytes = 0;
  std::vector<ScratchFile> files;
  std::vector<std::string> arguments;
};

bool fail(std::string* err, const std::string& what) {
  *err = what + ": " + std::strerror(errno);
  return false;
}

bool number(const char* text, long long low, long long high, long long* value) {
  char* end = nullptr;
  errno = 0;
  long long n = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || n < low || n > high) return false;
  *value = n;
  return true;
}

bool parsePlan(int argc, char** argv, HelperPlan* plan) {
  long long request = 0, result = 0, processes = 0, count = 0;
  if (argc < 7 || !number(argv[2], 3, INT_MAX, &request) || !number(argv[3], 3, INT_MAX, &result) ||
      !number(argv[4], 1, INT_MAX, &processes) || !number(argv[5], 0, LLONG_MAX / 2, &plan->tmpBytes) ||
      !number(argv[6], 0, argc - 7, &count))
    return false;
  plan->requestFd = static_cast<int>(request);
  plan->resultFd = static_cast<int>(result);
  plan->processes = static_cast<long>(processes);
  for (int i = 7; i < 7 + count; ++i) {
    ScratchFile file;
    if (!parseScratchFile(argv[i], &file)) return false;
    plan->files.push_back(file);
  }
  plan->arguments.assign(argv + 7 + count, argv + argc);
  return true;
}

// Every descriptor but the ones the plan uses is closed: the run gets nothing else.
void closeOthers(const HelperPlan& plan) {
  std::vector<int> keep = {plan.requestFd, plan.resultFd};
  for (const ScratchFile& file : plan.files) {
    if (file.fd >= 0) keep.push_back(file.fd);
  }
  std::sort(keep.begin(), keep.end());
  unsigned from = 3;
  for (int fd : keep) {
    if (static_cast<unsigned>(fd) > from) close_range(from, static_cast<unsigned>(fd) - 1, 0);
    from = std::max(from, static_cast<unsigned>(fd) + 1);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  close_range(from, ~0U, 0);
}

bool mountTmpfs(const char* path, long long bytes, std::string* err) {
  std::string options = "mode=0755,size=" + std::to_string(bytes);
  return mount("tmpfs", path, "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0 ||
         fail(err, std::string("mount ") + path);
}

bool makeDir(const char* path, mode_t mode, std::string* err) {
  return (mkdir(path, mode) == 0 && chmod(path, mode) == 0) || fail(err, std::string("mkdir ") + path);
}

// A fresh, sized /dev with the sandbox's devices bound into it.
bool mountDev(std::string* err) {
  std::vector<int> clones;
  for (const char* device : kDevices) {
    std::string path = std::string("/dev/") + device;
    int clone =
        static_cast<int>(syscall(SYS_open_tree, AT_FDCWD, path.c_str(), OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC));
    if (clone < 0) return fail(err, "open_tree " + path);
    clones.push_back(clone);
  }
  if (!mountTmpfs("/dev", kDevBytes, err)) return false;
  for (size_t i = 0; i < clones.size(); ++i) {
    std::string path = std::string("/dev/") + kDevices[i];
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
    if (fd < 0) return fail(err, "create " + path);
    close(fd);
    if (syscall(SYS_move_mount, clones[i], "", AT_FDCWD, path.c_str(), MOVE_MOUNT_F_EMPTY_PATH) != 0)
      return fail(err, "bind " + path);
    close(clones[i]);
  }
  for (const auto& link : kDevLinks) {
    if (symlink(link[0], link[1]) != 0) return fail(err, std::string("symlink ") + link[1]);
  }
  return makeDir("/dev/shm", 01777, err);
}

// The host's own mounts, host name and scratch package, in its new namespaces.
bool prepareHost(const HelperPlan& plan, const HostRequest& request, std::string* err) {
  std::vector<int> clones;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return fail(err, "mount");
  if (!cloneStash(plan.files, &clones, err) || !mountDev(err)) return false;
  if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
    return fail(err, "mount /proc");
  if (!mountTmpfs("/tmp", plan.tmpBytes + tmpfsBytes(static_cast<long long>(request.machine.size())), err) ||
      !mountTmpfs("/run", kRunDirBytes, err) || !makeDir("/run/lock", 01777, err) ||
      !mountTmpfs("/var/log", kLogDirBytes, err))
    return false;
  std::string name = sandboxHostName(request.host);
  if (sethostname(name.data(), name.size()) != 0 &&
      sethostname(kFallbackHostName, std::strlen(kFallbackHostName)) != 0)
    return fail(err, "sethostname");
  bool built = buildScratchPackage(plan.files, clones, request.machine, err);
  for (int clone : clones) {
    if (clone >= 0) close(clone);
  }
  return built && (chdir(kScratchPackage) == 0 || fail(err, "chdir"));
}

// At most `limit` bytes of a file from `offset`; false when it cannot be read.
bool readPart(int fd, off_t offset, size_t limit, std::string* text) {
  text->clear();
  char buffer[1 << 16];
  while (text->size() < limit) {
    ssize_t n = pread(fd, buffer, std::min(sizeof buffer, limit - text->size()),
                      offset + static_cast<off_t>(text->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    text->append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// The last kStderrTail bytes of what the run wrote on standard error.
// The run may have put anything in the file's place: only a regular file is read.
std::string stderrTail() {
  int fd = open(kStderrFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  struct stat st {};
  std::string tail;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return "";
  }
  off_t from =
      st.st_size > static_cast<off_t>(kStderrTail) ? st.st_size - static_cast<off_t>(kStderrTail) : 0;
  readPart(fd, from, kStderrTail, &tail);
  close(fd);
  return tail;
}

// The run's results file, unless it is larger than any results file. Read where the run
// leaves it beside the log, which in the private /var/log always works (a results file in
// the package directory could be a leftover).
void readResults(SandboxResult* result) {
  const std::string path = kLogDirectory + resultsLinkName();
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return;
  }
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxResultsBytes ||
      !readPart(fd, 0, kMaxResultsBytes + 1, &result->resultsText) ||
      result->resultsText.size() > kMaxResultsBytes) {
    result->resultsText.clear();
    result->error = kResultsTooLarge;
  }
  close(fd);
}

void setLimit(int resource, rlim_t soft, rlim_t hard) {
  rlimit limit{soft, hard};
  if (setrlimit(resource, &limit) != 0) _exit(126);
}

// The run's limits, set in the process that becomes nicflash.
void limitRun(long processes) {
  setLimit(RLIMIT_CPU, kRunCpuSeconds, kRunCpuSeconds + kRunCpuGraceSeconds);
  setLimit(RLIMIT_FSIZE, kRunFileBytes, kRunFileBytes);
  setLimit(RLIMIT_NPROC, static_cast<rlim_t>(processes), static_cast<rlim_t>(processes));
  if (kLimitAddressSpace) setLimit(RLIMIT_AS, kRunAddressSpaceBytes, kRunAddressSpaceBytes);
}

// Every capability gone, for good: none kept, none to gain by running a program.
void dropCapabilities() {
  for (int cap = 0; cap <= 63; ++cap) {
    if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL) _exit(126);
  }
  if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0) _exit(126);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capset, &header, data) != 0) _exit(126);
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(126);
}

[[noreturn]] void execNicflash(const std::vector<std::string>& arguments, long processes) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  dropCapabilities();
  limitRun(processes);
  int in = open("/dev/null", O_RDONLY);
  int out = open(kConsoleFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int errFd = open(kStderrFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0 || errFd < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(errFd, 2) < 0) _exit(126);
  close_range(3, ~0U, 0);
  std::vector<std::string> args = {std::string("./") + kProgramName};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execve(argv[0], argv.data(), environ);
  std::string message = std::string("nicflash-preview: cannot run nicflash: ") + std::strerror(errno) + "\n";
  writeAll(2, message.data(), message.size());
  _exit(127);
}

// Runs nicflash and, as the first process of the host's namespace, reaps whatever else
// ends meanwhile until nicflash has ended.
bool runNicflash(const HelperPlan& plan, SandboxResult* result, std::string* err) {
  pid_t pid = fork();
  if (pid < 0) return fail(err, "fork");
  if (pid == 0) execNicflash(plan.arguments, plan.processes);
  int status = 0;
  rusage usage{};
  for (;;) {
    int any = 0;
    rusage theirs{};
    pid_t ended = wait4(-1, &any, 0, &theirs);
    if (ended < 0 && errno == EINTR) continue;
    if (ended < 0) return fail(err, "wait for nicflash");
    if (ended != pid) continue;
    status = any;
    usage = theirs;
    break;
  }
  result->exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result->signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result->stderrTail = stderrTail();
  long cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec;
  if (result->signal == SIGXCPU || (result->signal == SIGKILL && cpuSeconds >= kRunCpuSeconds)) {
    result->error = kCpuLimitExceeded;
  } else if (result->signal == SIGXFSZ) {
    result->error = kFileLimitExceeded;
  } else {
    readResults(result);
  }
  return true;
}

// The first process of a host's namespaces: builds them, runs the host and writes its
// result. Its end ends every process the run left.
[[noreturn]] void runHost(const HelperPlan& plan, const HostRequest& request, int outFd) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  prctl(PR_SET_DUMPABLE, 0);
  SandboxResult result;
  std::string err;
  if (!prepareHost(plan, request, &err) || !runNicflash(plan, &result, &err)) result.error = err;
  std::string bytes = encodeSandboxResult(result);
  _exit(writeAll(outFd, bytes.data(), bytes.size()) ? 0 : 1);
}

// The next request; false at the end of the requests or when they are not one.
bool readRequest(int fd, std::string* pending, HostRequest* request) {
  char buffer[1 << 16];
  for (;;) {
    size_t length = hostRequestLength(*pending);
    if (length == kNotAMessage) return false;
    if (length > 0) {
      bool whole = decodeHostRequest(pending->substr(0, length), request);
      pending->erase(0, length);
      return whole;
    }
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pending->append(buffer, static_cast<size_t>(n));
  }
}

// One host in namespaces of its own; its result once every process of it has ended.
std::string previewHost(const HelperPlan& plan, const HostRequest& request) {
  SandboxResult failed;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    failed.error = std::string("pipe: ") + std::strerror(errno);
    return encodeSandboxResult(failed);
  }
  pid_t pid =
      static_cast<pid_t>(syscall(SYS_clone, kHostNamespaces | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
  if (pid == 0) {
    close(fds[0]);
    runHost(plan, request, fds[1]);
  }
  close(fds[1]);
  std::string bytes;
  if (pid < 0) {
    failed.error = std::string("clone: ") + std::strerror(errno);
  } else {
    char buffer[1 << 16];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (bytes.size() <= kMaxSandboxResultBytes) bytes.append(buffer, static_cast<size_t>(n));
    }
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  close(fds[0]);
  // A host's first process that ended before its result (killed, say) is that host's
  // error: the preview waits for one result per host.
  if (pid > 0 && !bytes.empty() && sandboxResultLength(bytes) == bytes.size()) return bytes;
  if (failed.error.empty()) failed.error = "the preview process ended without a result";
  return encodeSandboxResult(failed);
}

}  // namespace

int runInSandbox(int argc, char** argv) {
  // Only the copy the preview placed in a sandbox acts: elsewhere ./nicflash is no scratch.
  char exe[64] = {};
  if (readlink("/proc/self/exe", exe, sizeof exe - 1) < 0 || std::strcmp(exe, kHelperFile) != 0 ||
      getpid() != 2) {
    std::fputs("nicflash-preview: --in-sandbox is for the preview's own sandbox only\n", stderr);
    return 2;
  }
  // Neither a run nor anything it starts may trace the helper or read its memory.
  if (prctl(PR_SET_DUMPABLE, 0) != 0) return 2;
  HelperPlan plan;
  if (!parsePlan(argc, argv, &plan)) return 2;
  closeOthers(plan);
  std::string pending;
  HostRequest request;
  while (readRequest(plan.requestFd, &pending, &request)) {
    std::string bytes = previewHost(plan, request);
    if (!writeAll(plan.resultFd, bytes.data(), bytes.size())) return 1;
  }
  return 0;
}

}  // namespace preview
