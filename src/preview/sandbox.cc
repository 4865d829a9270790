// The sandbox and scratch package of one host's preview run.
#include "preview/sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/write_all.h"
#include "nicflash/log_files.h"
#include "nicflash/package_files.h"
#include "preview/fail.h"

extern char** environ;

namespace preview {
namespace {

// Everything the run writes lives in the sandbox's own /tmp and vanishes with it.
constexpr const char* kScratch = "/tmp/nicflash-preview";
constexpr const char* kScratchPackage = "/tmp/nicflash-preview/package";
constexpr const char* kScratchLibrary = "/tmp/nicflash-preview/lib";
constexpr const char* kHelperFile = "/tmp/nicflash-preview/run";
constexpr const char* kMachineFile = "/tmp/nicflash-preview/machine.txt";
constexpr const char* kStateDir = "/tmp/nicflash-preview/state";
constexpr const char* kConsoleFile = "/tmp/nicflash-preview/console.txt";
constexpr const char* kStderrFile = "/tmp/nicflash-preview/stderr.txt";

constexpr const char* kProgramName = "nicflash";

constexpr const char* kRunPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
// Sanitizer settings reach a sanitized nicflash as the caller gave them.
constexpr const char* kPassedVariables[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};

// The user root runs as from before the sandbox is built.
constexpr uid_t kUnprivilegedId = 65534;

// The links of a merged /usr, made again inside the sandbox (a real directory is bound
// read-only instead).
constexpr const char* kSystemLinks[] = {"/bin", "/sbin", "/lib", "/lib64"};

// What every sandbox is, before the host's own files: no namespace shared with the
// machine, no capability, nothing of the machine but /usr, read only.
constexpr const char* kIsolation[] = {
    "--unshare-all",
    "--unshare-user",
    "--disable-userns",
    "--die-with-parent",
    "--new-session",
    "--cap-drop",
    "ALL",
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

// One file the sandbox gets a copy of, opened while the caller's rights still hold.
struct SandboxFile {
  std::string path;  // inside the sandbox
  int fd = -1;
  mode_t mode = 0;
};

bool openFile(const std::string& path, const std::string& inside, mode_t mode,
              std::vector<SandboxFile>* files, std::string* err) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(err, "open " + path);
  files->push_back({inside, fd, mode});
  return true;
}

// A text as a file only this process holds.
bool memoryFile(const std::string& text, const std::string& inside, mode_t mode,
                std::vector<SandboxFile>* files, std::string* err) {
  int fd = memfd_create("scratch", MFD_CLOEXEC);
  if (fd < 0) return fail(err, "memfd_create");
  if (!writeAll(fd, text.data(), text.size()) || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return fail(err, "write " + inside);
  }
  files->push_back({inside, fd, mode});
  return true;
}

// Every file of the host's scratch copy, opened with the caller's rights.
bool openScratchFiles(const SandboxSetup& setup, const std::string& machine, std::vector<SandboxFile>* files,
                      std::string* err) {
  // Each copy reads from a description of its own: the sandboxes run side by side.
  for (const PackageFile& file : setup.packageFiles) {
    if (!openFile(descriptorPath(file.fd), std::string(kScratchPackage) + "/" + file.name,
                  static_cast<mode_t>((file.mode & 0777) | 0600), files, err))
      return false;
  }
  if (!openFile(setup.nicflash, std::string(kScratchPackage) + "/" + kProgramName, 0755, files, err) ||
      !openFile(setup.simLibrary, std::string(kScratchLibrary) + "/" + kZVmapiSoname, 0644, files, err) ||
      !openFile(setup.helper, kHelperFile, 0755, files, err))
    return false;
  // A package without its flash tool stays without it: the run finds no adapter.
  if (setup.hasTool &&
      !openFile(setup.simTool, std::string(kScratchPackage) + "/" + kToolName, 0755, files, err))
    return false;
  if (!setup.manifest.empty() &&
      !memoryFile(setup.manifest, std::string(kScratchPackage) + "/" + kManifestName, 0644, files, err))
    return false;
  return memoryFile(machine, kMachineFile, 0600, files, err);
}

std::string octal(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

// The private mounts of every sandbox, each sized: /tmp with room for `copied` bytes more.
std::vector<std::string> privateMounts(long long copied) {
  std::vector<std::string> args = {"--size", std::to_string(kDevBytes), "--tmpfs", "/dev"};
  for (const char* device : kDevices) {
    std::string path = std::string("/dev/") + device;
    args.insert(args.end(), {"--dev-bind", path, path});
  }
  for (const auto& link : kDevLinks) args.insert(args.end(), {"--symlink", link[0], link[1]});
  args.insert(args.end(), {"--perms", "1777", "--dir", "/dev/shm", "--proc", "/proc"});
  args.insert(args.end(), {"--size", std::to_string(kTmpBytes + copied), "--tmpfs", "/tmp"});
  args.insert(args.end(), {"--size", std::to_string(kRunDirBytes), "--tmpfs", "/run", "--perms", "1777",
                           "--dir", "/run/lock"});
  args.insert(args.end(), {"--size", std::to_string(kLogDirBytes), "--tmpfs", "/var/log", "--clearenv"});
  return args;
}

// The isolation and private mounts every sandbox has, and the environment of its run.
std::vector<std::string> isolationArguments(long long copied) {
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
  std::vector<std::string> mounts = privateMounts(copied);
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

// What the scratch copies take of /tmp, each rounded up to whole pages.
long long copiedBytes(const std::vector<SandboxFile>& files) {
  constexpr long long kPage = 4096;
  long long total = 0;
  for (const SandboxFile& file : files) {
    struct stat st {};
    if (fstat(file.fd, &st) == 0) total += (static_cast<long long>(st.st_size) + kPage - 1) / kPage * kPage;
    total += kPage;  // its directory entry and inode
  }
  return total;
}

std::vector<std::string> hostArguments(const SandboxSetup& setup, const std::vector<SandboxFile>& files,
                                       const std::string& host, int resultFd) {
  std::vector<std::string> args = isolationArguments(copiedBytes(files));
  args.insert(args.end(), {"--hostname", sandboxHostName(host)});
  for (const char* dir : {kScratch, kScratchPackage, kScratchLibrary})
    args.insert(args.end(), {"--dir", dir});
  for (const SandboxFile& file : files)
    args.insert(args.end(), {"--perms", octal(file.mode), "--file", std::to_string(file.fd), file.path});
  long processes = kRunProcessesPerHost * std::max(setup.jobs, 1);
  args.insert(args.end(), {"--chdir", kScratchPackage, "--", kHelperFile, kInSandboxFlag,
                           std::to_string(resultFd), std::to_string(processes)});
  args.insert(args.end(), setup.arguments.begin(), setup.arguments.end());
  return args;
}

// The last line of a text that has one; what a failing program said last.
std::string lastLine(const std::string& text) {
  size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  size_t start = text.rfind('\n', end);
  start = start == std::string::npos ? 0 : start + 1;
  return text.substr(start, end - start + 1);
}

// What is kept of the sandbox program's own messages: their end, where the reason is.
constexpr size_t kMessagesTail = 4096;

// What a sandbox gave back: its helper's output and the sandbox program's messages.
struct SandboxOutput {
  std::string output;
  std::string messages;
  int status = -1;
};

[[noreturn]] void execSandbox(const std::vector<std::string>& args, const std::vector<int>& keep,
                              int messageFd, pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(messageFd, 2) < 0) _exit(127);
  for (int fd : keep) fcntl(fd, F_SETFD, 0);
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  execve(kSandboxProgram, argv.data(), environ);
  std::string message = std::string("cannot run ") + kSandboxProgram + ": " + std::strerror(errno) + "\n";
  writeAll(2, message.data(), message.size());
  _exit(127);
}

// Reads both pipes to their ends, whichever writes first.
void drain(int outputFd, int messageFd, SandboxOutput* out) {
  pollfd polls[2] = {{outputFd, POLLIN, 0}, {messageFd, POLLIN, 0}};
  std::string* into[2] = {&out->output, &out->messages};
  char buffer[1 << 16];
  while (polls[0].fd >= 0 || polls[1].fd >= 0) {
    if (poll(polls, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (polls[i].fd < 0 || polls[i].revents == 0) continue;
      ssize_t n = read(polls[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(polls[i].fd);
        polls[i].fd = -1;
        continue;
      }
      // Beyond its bound a part is cut: a result that long does not decode, and the
      // sandbox program's messages keep their end.
      into[i]->append(buffer, static_cast<size_t>(n));
      if (i == 0 && into[i]->size() > kMaxSandboxResultBytes) into[i]->resize(kMaxSandboxResultBytes + 1);
      if (i == 1 && into[i]->size() > kMessagesTail) into[i]->erase(0, into[i]->size() - kMessagesTail);
    }
  }
}

// Runs the sandbox program with `args` (the descriptors in `keep` handed down) to its end.
bool runSandboxProgram(const std::vector<std::string>& args, const std::vector<int>& keep, int outputFd,
                       SandboxOutput* out, std::string* err) {
  int messages[2];
  if (pipe2(messages, O_CLOEXEC) != 0) return fail(err, "pipe");
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) return fail(err, "fork");
  if (pid == 0) execSandbox(args, keep, messages[1], parent);
  close(messages[1]);
  for (int fd : keep) close(fd);
  drain(outputFd, messages[0], out);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(err, "wait for the sandbox");
  }
  out->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

// Why a sandbox gave nothing back: what its program said last, or how it ended.
std::string sandboxFailure(const SandboxOutput& out) {
  std::string last = lastLine(out.messages);
  return !last.empty()
             ? last
             : kSandboxProgram + std::string(" ended with exit status ") + std::to_string(out.status);
}

bool previewHost(const SandboxSetup& setup, const std::string& machine, const std::string& host,
                 SandboxResult* result, std::string* err) {
  std::vector<SandboxFile> files;
  if (!openScratchFiles(setup, machine, &files, err)) return false;
  pid_t parent = getppid();
  if (!dropRoot(err)) return false;
  // A changed user clears the parent death signal.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) return failWith(err, "the preview ended");
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) return fail(err, "pipe");
  std::vector<int> keep = {output[1]};
  for (const SandboxFile& file : files) keep.push_back(file.fd);
  SandboxOutput out;
  if (!runSandboxProgram(hostArguments(setup, files, host, output[1]), keep, output[0], &out, err))
    return false;
  if (out.output.empty()) return failWith(err, "the sandbox gave no result: " + sandboxFailure(out));
  *result = decodeSandboxResult(out.output);
  return true;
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
std::string stderrTail() {
  int fd = open(kStderrFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  struct stat st {};
  std::string tail;
  off_t from = fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(kStderrTail)
                   ? st.st_size - static_cast<off_t>(kStderrTail)
                   : 0;
  readPart(fd, from, kStderrTail, &tail);
  close(fd);
  return tail;
}

// The run's results file, unless it is larger than any results file. Read where the run
// leaves it beside the log, which in the private /var/log always works (a results file in
// the package directory could be a copied leftover).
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

[[noreturn]] void execNicflash(const std::vector<std::string>& arguments, long processes) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  limitRun(processes);
  int in = open("/dev/null", O_RDONLY);
  int out = open(kConsoleFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int errFd = open(kStderrFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0 || errFd < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(errFd, 2) < 0) _exit(126);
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

bool runNicflash(const std::vector<std::string>& arguments, long processes, SandboxResult* result,
                 std::string* err) {
  pid_t pid = fork();
  if (pid < 0) return fail(err, "fork");
  if (pid == 0) execNicflash(arguments, processes);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return fail(err, "wait for nicflash");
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

// A part of the wire format: its name, its length, its bytes and a line end.
void putPart(std::string* out, const char* name, const std::string& bytes) {
  *out += std::string(name) + " " + std::to_string(bytes.size()) + "\n";
  *out += bytes;
  *out += "\n";
}

// The next part at `at`, which must be `name` and at most `limit` bytes long.
bool takePart(const std::string& in, size_t* at, const char* name, size_t limit, std::string* bytes) {
  const std::string head = std::string(name) + " ";
  if (in.compare(*at, head.size(), head) != 0) return false;
  size_t digits = *at + head.size();
  size_t end = in.find('\n', digits);
  if (end == std::string::npos || end == digits || end - digits > 9 ||
      (in[digits] == '0' && end - digits > 1))
    return false;
  size_t length = 0;
  for (size_t i = digits; i < end; ++i) {
    if (in[i] < '0' || in[i] > '9') return false;
    length = length * 10 + static_cast<size_t>(in[i] - '0');
  }
  if (length > limit || in.size() - end - 1 < length + 1 || in[end + 1 + length] != '\n') return false;
  *bytes = in.substr(end + 1, length);
  *at = end + 2 + length;
  return true;
}

// A number part: a decimal integer from `low` to `high`, written as std::to_string does.
bool takeNumber(const std::string& in, size_t* at, const char* name, int low, int high, int* value) {
  std::string text;
  if (!takePart(in, at, name, 11, &text) || text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long number = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || number < low || number > high || text != std::to_string(number))
    return false;
  *value = static_cast<int>(number);
  return true;
}

constexpr const char* kWireHeader = "nicflash-preview-result 1\n";

}  // namespace

std::string sandboxHostName(const std::string& host) {
  std::string name = host.substr(0, kHostNameLimit);
  return name.empty() ? kFallbackHostName : name;
}

std::string encodeSandboxResult(const SandboxResult& result) {
  std::string out = kWireHeader;
  putPart(&out, "error", result.error.substr(0, kMaxErrorBytes));
  putPart(&out, "exit_status", std::to_string(result.exitStatus));
  putPart(&out, "signal", std::to_string(result.signal));
  putPart(&out, "results", result.resultsText.size() > kMaxResultsBytes ? std::string() : result.resultsText);
  putPart(&out, "stderr",
          result.stderrTail.size() > kStderrTail
              ? result.stderrTail.substr(result.stderrTail.size() - kStderrTail)
              : result.stderrTail);
  return out;
}

SandboxResult decodeSandboxResult(const std::string& bytes) {
  SandboxResult result;
  size_t at = std::strlen(kWireHeader);
  bool whole = bytes.size() <= kMaxSandboxResultBytes && bytes.compare(0, at, kWireHeader) == 0 &&
               takePart(bytes, &at, "error", kMaxErrorBytes, &result.error) &&
               takeNumber(bytes, &at, "exit_status", -1, 255, &result.exitStatus) &&
               takeNumber(bytes, &at, "signal", 0, 64, &result.signal) &&
               takePart(bytes, &at, "results", kMaxResultsBytes, &result.resultsText) &&
               takePart(bytes, &at, "stderr", kStderrTail, &result.stderrTail) && at == bytes.size();
  if (!whole) {
    result = SandboxResult();
    result.error = "the preview process ended without a result";
  }
  return result;
}

namespace {}  // namespace

bool probeSandbox(std::string* err) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(err, "pipe");
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return fail(err, "fork");
  if (pid == 0) {
    close(fds[0]);
    std::string why;
    SandboxOutput out;
    int none[2];
    std::vector<std::string> args = isolationArguments(0);
    args.insert(args.end(), {"--", "/bin/true"});
    if (!dropRoot(&why) || pipe2(none, O_CLOEXEC) != 0) {
      if (why.empty()) why = std::string("pipe: ") + std::strerror(errno);
    } else {
      close(none[1]);
      if (runSandboxProgram(args, {}, none[0], &out, &why) && out.status != 0) why = sandboxFailure(out);
    }
    writeAll(fds[1], why.data(), why.size());
    _exit(0);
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
  if (!why.empty()) return failWith(err, why);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return failWith(err, "the sandbox test process failed");
  return true;
}

void runSandbox(const SandboxSetup& setup, const std::string& machine, const std::string& host, int outFd) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  SandboxResult result;
  std::string err;
  if (!previewHost(setup, machine, host, &result, &err)) result.error = err;
  std::string bytes = encodeSandboxResult(result);
  writeAll(outFd, bytes.data(), bytes.size());
  _exit(0);
}

int runInSandbox(int argc, char** argv) {
  // Only the copy the preview placed in a sandbox acts: elsewhere ./nicflash is no scratch.
  char exe[64] = {};
  if (readlink("/proc/self/exe", exe, sizeof exe - 1) < 0 || std::strcmp(exe, kHelperFile) != 0 ||
      getpid() != 2) {
    std::fputs("nicflash-preview: --in-sandbox is for the preview's own sandbox only\n", stderr);
    return 2;
  }
  // Neither the run nor anything it starts may trace the helper or read its memory.
  if (prctl(PR_SET_DUMPABLE, 0) != 0) return 2;
  char* end = nullptr;
  long fd = argc >= 4 ? std::strtol(argv[2], &end, 10) : -1;
  if (fd < 3 || fd > INT_MAX || end == nullptr || *end != '\0') return 2;
  long processes = std::strtol(argv[3], &end, 10);
  if (processes < 1 || *end != '\0') return 2;
  // The copies' sources stay outside: the run gets nothing but its standard streams.
  close_range(3, static_cast<unsigned>(fd) - 1, 0);
  close_range(static_cast<unsigned>(fd) + 1, ~0U, 0);
  if (fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC) != 0) return 2;
  SandboxResult result;
  std::string err;
  if (!runNicflash(std::vector<std::string>(argv + 4, argv + argc), processes, &result, &err))
    result.error = err;
  std::string bytes = encodeSandboxResult(result);
  return writeAll(static_cast<int>(fd), bytes.data(), bytes.size()) ? 0 : 1;
}

}  // namespace preview
