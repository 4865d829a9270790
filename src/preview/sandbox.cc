// The preview's side of a sandbox: its arguments, its start as root giving up its
// rights, and feeding it hosts.
#include "preview/sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/write_all.h"
#include "preview/fail.h"
#include "preview/scratch_package.h"

extern char** environ;

namespace preview {
namespace {

constexpr const char* kHelperFile = "/tmp/nicflash-preview/run";

constexpr const char* kRunPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
// Sanitizer settings reach a sanitized nicflash as the caller gave them.
constexpr const char* kPassedVariables[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};

// The user root runs as from before the sandbox is built.
constexpr uid_t kUnprivilegedId = 65534;

// The links of a merged /usr, made again inside the sandbox (a real directory is bound
// read-only instead).
constexpr const char* kSystemLinks[] = {"/bin", "/sbin", "/lib", "/lib64"};

// What every sandbox is, before its own files: no namespace shared with the machine,
// nothing of the machine but /usr, read only. Its helper keeps what it needs to give each
// host namespaces and mounts of its own, in the sandbox's user namespace only, and gives
// them up before a host's run starts.
constexpr const char* kIsolation[] = {
    "--unshare-all",
    "--unshare-user",
    "--disable-userns",
    "--die-with-parent",
    "--new-session",
    "--cap-drop",
    "ALL",
    "--cap-add",
    "CAP_SYS_ADMIN",
    "--cap-add",
    "CAP_SETPCAP",
    "--uid",
    "0",
    "--gid",
    "0",
    "--ro-bind",
    "/usr",
    "/usr",
};
// The devices a run gets in its own, sized /dev (bubblewrap's --dev cannot be sized).
constexpr const char* kDevices[] = {"null", "zero", "full", "random", "urandom", "tty"};

bool fail(std::string* err, const std::string& what) {
  *err = what + ": " + std::strerror(errno);
  return false;
}

// Root gives up its power over the machine before the sandbox is built: whatever the run
// loads or starts acts as nobody, without capabilities, even outside its namespaces.
bool dropRoot(std::string* err) {
  if (geteuid() != 0) return true;
  if (setgroups(0, nullptr) != 0) return fail(err, "setgroups");
  if (setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0) return fail(err, "setresgid");
  if (setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0) return fail(err, "setresuid");
  return true;
}

// The sandbox's own mounts: the devices its helper gives each host, a /proc and /tmp of
// its own, and the places each host gets a tmpfs of its own.
std::vector<std::string> privateMounts(long long tmpBytes) {
  std::vector<std::string> args = {"--size", std::to_string(kDevBytes), "--tmpfs", "/dev"};
  for (const char* device : kDevices) {
    std::string path = std::string("/dev/") + device;
    args.insert(args.end(), {"--dev-bind", path, path});
  }
  args.insert(args.end(), {"--proc", "/proc", "--size", std::to_string(tmpBytes), "--tmpfs", "/tmp"});
  args.insert(args.end(), {"--dir", "/run", "--dir", "/var/log", "--clearenv"});
  return args;
}

// The isolation and private mounts every sandbox has, and the environment of its runs.
std::vector<std::string> isolationArguments(long long tmpBytes) {
  std::vector<std::string> args = {kSandboxProgram};
  args.insert(args.end(), std::begin(kIsolation), std::end(kIsolation));
  for (const char* path : kSystemLinks) {
    struct stat st {};
    char target[256];
    ssize_t n = -1;
    if (lstat(path, &st) != 0) continue;
    if (S_ISLNK(st.st_mode) && (n = readlink(path, target, sizeof target - 1)) > 0) {
      args.insert(args.end(), {"--symlink", std::string(target, static_cast<size_t>(n)), path});
    } else if (S_ISDIR(st.st_mode)) {
      args.insert(args.end(), {"--ro-bind", path, path});
    }
  }
  std::vector<std::string> mounts = privateMounts(tmpBytes);
  args.insert(args.end(), mounts.begin(), mounts.end());
  std::vector<std::pair<std::string, std::string>> env = {
      {"PATH", kRunPath},
      {"LC_ALL", "C"},
      {"NICFLASH_SIM_MACHINE", kMachineFile},
      {"NICFLASH_SIM_STATE", kStateDir},
      {"LD_LIBRARY_PATH", kScratchLibrary},
  };
  for (const char* name : kPassedVariables) {
    if (const char* value = getenv(name)) env.emplace_back(name, value);
  }
  for (const auto& [name, value] : env) args.insert(args.end(), {"--setenv", name, value});
  return args;
}

// The sandbox program's arguments: the helper file and the stash, then the helper's own.
std::vector<std::string> sandboxArguments(const SandboxSetup& setup, const StagedPackage& staged,
                                          int helperFd, int requestFd, int resultFd) {
  struct stat st {};
  long long helperBytes = fstat(helperFd, &st) == 0 ? tmpfsBytes(st.st_size) : 0;
  std::vector<std::string> args = isolationArguments(helperBytes + tmpfsBytes(0) * 4);
  args.insert(args.end(),
              {"--dir", kScratch, "--perms", "0755", "--file", std::to_string(helperFd), kHelperFile});
  if (staged.stagingFd >= 0)
    args.insert(args.end(), {"--ro-bind-fd", std::to_string(staged.stagingFd), kStashDir});
  long processes = kRunProcessesPerHost * std::max(setup.jobs, 1);
  args.insert(args.end(),
              {"--chdir", "/", "--", kHelperFile, kInSandboxFlag, std::to_string(requestFd),
               std::to_string(resultFd), std::to_string(processes),
               std::to_string(kTmpBytes + staged.copiedBytes), std::to_string(staged.files.size())});
  for (const ScratchFile& file : staged.files) args.push_back(scratchFileArgument(file));
  args.insert(args.end(), setup.arguments.begin(), setup.arguments.end());
  return args;
}

[[noreturn]] void execArguments(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  execve(kSandboxProgram, argv.data(), environ);
  std::string message = std::string("cannot run ") + kSandboxProgram + ": " + std::strerror(errno) + "\n";
  writeAll(2, message.data(), message.size());
  _exit(127);
}

// In the child that becomes the sandbox program: stages the scratch package as root,
// gives up root and runs the sandbox program. A failure before is the first host's
// result.
[[noreturn]] void becomeSandbox(const SandboxSetup& setup, pid_t parent, int requestFd, int resultFd,
                                int messageFd) {
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(messageFd, 2) < 0) _exit(127);
  StagedPackage staged;
  std::string err;
  int helperFd = open(setup.helper.c_str(), O_RDONLY | O_CLOEXEC);
  bool ready = (helperFd >= 0 || fail(&err, "open " + setup.helper)) &&
               stageScratchPackage(setup, &staged, &err) && dropRoot(&err);
  // A changed user clears the parent death signal.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  if (!ready) {
    SandboxResult result;
    result.error = err;
    std::string bytes = encodeSandboxResult(result);
    writeAll(resultFd, bytes.data(), bytes.size());
    _exit(0);
  }
  std::vector<int> keep = {helperFd, requestFd, resultFd, staged.stagingFd};
  for (const ScratchFile& file : staged.files) keep.push_back(file.fd);
  for (int fd : keep) {
    if (fd >= 0) fcntl(fd, F_SETFD, 0);
  }
  execArguments(sandboxArguments(setup, staged, helperFd, requestFd, resultFd));
}

// The last line of what the sandbox program said, at most this much of its end.
constexpr size_t kMessagesTail = 4096;

std::string lastMessage(int fd) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return "";
  off_t from = std::max<off_t>(0, st.st_size - static_cast<off_t>(kMessagesTail));
  std::string text(static_cast<size_t>(st.st_size - from), '\0');
  ssize_t n = pread(fd, text.data(), text.size(), from);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  size_t start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

void closeFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

}  // namespace

std::string sandboxHostName(const std::string& host) {
  std::string name = host.substr(0, kHostNameLimit);
  return name.empty() ? kFallbackHostName : name;
}

bool startSandbox(const SandboxSetup& setup, Sandbox* sandbox, std::string* err) {
  int requests[2] = {-1, -1}, results[2] = {-1, -1};
  int messages = memfd_create("sandbox-messages", MFD_CLOEXEC);
  if (messages < 0) return fail(err, "memfd_create");
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, requests) != 0 || pipe2(results, O_CLOEXEC) != 0) {
    fail(err, "pipe");
    for (int fd : {requests[0], requests[1], results[0], results[1], messages}) {
      if (fd >= 0) close(fd);
    }
    return false;
  }
  // Buffered output must not be written twice by the child.
  std::fflush(nullptr);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    fail(err, "fork");
    for (int fd : {requests[0], requests[1], results[0], results[1], messages}) close(fd);
    return false;
  }
  if (pid == 0) {
    close(requests[0]);
    close(results[0]);
    becomeSandbox(setup, parent, requests[1], results[1], messages);
  }
  setpgid(pid, pid);
  close(requests[1]);
  close(results[1]);
  *sandbox = {pid, requests[0], results[0], messages};
  return true;
}

bool sendHost(const Sandbox& sandbox, const HostRequest& request) {
  const std::string bytes = encodeHostRequest(request);
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(sandbox.requests, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string endSandbox(Sandbox* sandbox, bool kill) {
  closeFd(&sandbox->requests);
  closeFd(&sandbox->results);
  std::string why;
  if (sandbox->pid > 0) {
    if (kill) ::kill(-sandbox->pid, SIGKILL);
    int status = 0;
    while (waitpid(sandbox->pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::string last = lastMessage(sandbox->messages);
    if (!last.empty()) {
      why = "the sandbox gave no result: " + last;
    } else if (WIFSIGNALED(status)) {
      why = std::string("the preview process died: ") + strsignal(WTERMSIG(status));
    } else {
      why = "the sandbox gave no result: " + std::string(kSandboxProgram) + " ended with exit status " +
            std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
  }
  sandbox->pid = -1;
  closeFd(&sandbox->messages);
  return why;
}

bool probeSandbox(std::string* err) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(err, "pipe");
  int messages = memfd_create("sandbox-messages", MFD_CLOEXEC);
  if (messages < 0) return fail(err, "memfd_create");
  std::fflush(nullptr);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) return fail(err, "fork");
  if (pid == 0) {
    close(fds[0]);
    std::string why;
    if (!dropRoot(&why)) {
      writeAll(fds[1], why.data(), why.size());
      _exit(0);
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(messages, 2) < 0) _exit(127);
    std::vector<std::string> args = isolationArguments(tmpfsBytes(0));
    args.insert(args.end(), {"--", "/bin/true"});
    execArguments(args);
  }
  close(fds[1]);
  std::string why;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    why.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (why.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    why = lastMessage(messages);
    if (why.empty())
      why = kSandboxProgram + std::string(" ended with exit status ") + std::to_string(WEXITSTATUS(status));
  }
  close(messages);
  if (!why.empty()) return failWith(err, why);
  return true;
}

}  // namespace preview
