// The private namespace and scratch package of one host's preview run.
#include "preview/sandbox.h"

#include <dirent.h>
#include <grp.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "preview/package_files.h"

extern char** environ;

namespace preview {
namespace {

using nlohmann::json;

// Everything the run writes lives in the namespace's own /tmp and vanishes with it.
constexpr const char* kScratch = "/tmp/nicflash-preview";
constexpr const char* kScratchPackage = "/tmp/nicflash-preview/package";
constexpr const char* kScratchLibrary = "/tmp/nicflash-preview/lib";
constexpr const char* kMachineFile = "/tmp/nicflash-preview/machine.txt";
constexpr const char* kStateDir = "/tmp/nicflash-preview/state";
constexpr const char* kConsoleFile = "/tmp/nicflash-preview/console.txt";
constexpr const char* kStderrFile = "/tmp/nicflash-preview/stderr.txt";

constexpr const char* kProgramName = "nicflash";
constexpr const char* kLibraryName = "libzvmapi.so.6";
// A management library in the package would be the real one: never copied.
constexpr const char* kLibraryPrefix = "libzvmapi";

// Where the run leaves its results: beside the log, which in the private /var/log always
// works (a results file in the package directory could be a copied leftover).
constexpr const char* kResultsLink = "/var/log/Veskor_Support/korvfwup-last.json";

constexpr const char* kRunPath = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
// Sanitizer settings reach a sanitized nicflash as the caller gave them.
constexpr const char* kPassedVariables[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};

constexpr size_t kStderrTail = 4096;
// The user root runs as outside the namespace once it has given up its rights.
constexpr uid_t kUnprivilegedId = 65534;

struct PrivateDir {
  const char* path;
  const char* options;
};
constexpr PrivateDir kPrivateDirs[] = {
    {"/tmp", "mode=1777"},
    {"/var/log", "mode=0755"},
    {"/run/lock", "mode=1777"},
};

bool fail(std::string* err, const std::string& what) {
  *err = what + ": " + std::strerror(errno);
  return false;
}

bool writeWhole(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool writeProcFile(const char* path, const std::string& text, std::string* err) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return fail(err, std::string("open ") + path);
  bool ok = writeWhole(fd, text.data(), text.size());
  int saved = errno;
  close(fd);
  errno = saved;
  return ok || fail(err, std::string("write ") + path);
}

// /run/lock may be missing in a minimal system; a private /run then holds it.
bool mountPrivate(const PrivateDir& dir, std::string* err) {
  struct stat st {};
  if (stat(dir.path, &st) == 0 && S_ISDIR(st.st_mode)) {
    if (mount("tmpfs", dir.path, "tmpfs", MS_NOSUID | MS_NODEV, dir.options) != 0)
      return fail(err, std::string("mount tmpfs on ") + dir.path);
    return true;
  }
  if (std::strcmp(dir.path, "/run/lock") != 0) {
    errno = ENOENT;
    return fail(err, dir.path);
  }
  if (mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
    return fail(err, "mount tmpfs on /run");
  if (mkdir("/run/lock", 01777) != 0) return fail(err, "mkdir /run/lock");
  return true;
}

// Root gives up its power over the machine before the run: whatever the run loads or
// starts acts as nobody outside its namespace.
bool dropRoot(std::string* err) {
  if (setgroups(0, nullptr) != 0) return fail(err, "setgroups");
  if (setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0) return fail(err, "setresgid");
  if (setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0) return fail(err, "setresuid");
  // A changed user makes /proc/self root's and clears the parent death signal.
  prctl(PR_SET_DUMPABLE, 1);
  return true;
}

bool enterNamespace(Isolation isolation, std::string* err) {
  if (isolation == Isolation::kDroppedRoot && !dropRoot(err)) return false;
  bool userNamespace = isolation != Isolation::kMountNamespace;
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (unshare(CLONE_NEWNS | (userNamespace ? CLONE_NEWUSER : 0)) != 0) return fail(err, "unshare");
  if (userNamespace) {
    if (!writeProcFile("/proc/self/setgroups", "deny", err) ||
        !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1", err) ||
        !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1", err))
      return false;
  }
  // Nothing mounted here may reach the machine's own mount table.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return fail(err, "make mounts private");
  for (const PrivateDir& dir : kPrivateDirs) {
    if (!mountPrivate(dir, err)) return false;
  }
  return true;
}

bool copyFd(int from, const std::string& to, mode_t mode, std::string* err) {
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (out < 0) return fail(err, "create " + to);
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;
      close(out);
      errno = saved;
      return fail(err, "read for " + to);
    }
    if (n == 0) break;
    if (!writeWhole(out, buffer, static_cast<size_t>(n))) {
      int saved = errno;
      close(out);
      errno = saved;
      return fail(err, "write " + to);
    }
  }
  if (close(out) != 0) return fail(err, "write " + to);
  return true;
}

std::vector<std::string> entryNames(int dirFd) {
  std::vector<std::string> names;
  int fd = dup(dirFd);
  DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
  if (dir == nullptr) {
    if (fd >= 0) close(fd);
    return names;
  }
  rewinddir(dir);
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// One file of the package, opened while the caller's rights still hold.
struct PackageFile {
  std::string name;
  int fd = -1;
  mode_t mode = 0;
};

// The package's regular files (symbolic links followed) as the run sees them, without
// the flash tool, the program and any management library, which the preview provides.
bool openPackage(int packageFd, std::vector<PackageFile>* files, bool* hasTool, std::string* err) {
  *hasTool = false;
  for (const std::string& name : entryNames(packageFd)) {
    struct stat st {};
    bool present = fstatat(packageFd, name.c_str(), &st, 0) == 0;
    if (name == kToolName) {
      *hasTool = present;
      continue;
    }
    if (name == kProgramName || name.rfind(kLibraryPrefix, 0) == 0) continue;
    if (!present || !S_ISREG(st.st_mode)) continue;
    int fd = openat(packageFd, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(err, "cannot read package file " + name);
    files->push_back({name, fd, static_cast<mode_t>((st.st_mode & 0777) | 0600)});
  }
  return true;
}

bool copyPackage(const std::vector<PackageFile>& files, std::string* err) {
  for (const PackageFile& file : files) {
    if (!copyFd(file.fd, std::string(kScratchPackage) + "/" + file.name, file.mode, err)) return false;
  }
  return true;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  if (in) out << in.rdbuf();
  return out.str();
}

std::vector<std::string> runEnvironment() {
  std::vector<std::string> env = {
      kRunPath,
      "LC_ALL=C",
      std::string("NICFLASH_SIM_MACHINE=") + kMachineFile,
      std::string("NICFLASH_SIM_STATE=") + kStateDir,
      std::string("LD_LIBRARY_PATH=") + kScratchLibrary,
  };
  for (const char* name : kPassedVariables) {
    if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

[[noreturn]] void execNicflash(const SandboxSetup& setup) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  int in = open("/dev/null", O_RDONLY);
  int out = open(kConsoleFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int errFd = open(kStderrFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0 || errFd < 0 || chdir(kScratchPackage) != 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
      dup2(errFd, 2) < 0)
    _exit(126);
  std::vector<std::string> args = {std::string("./") + kProgramName};
  args.insert(args.end(), setup.arguments.begin(), setup.arguments.end());
  std::vector<std::string> env = runEnvironment();
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  execve(argv[0], argv.data(), envp.data());
  std::string message = std::string("nicflash-preview: cannot run nicflash: ") + std::strerror(errno) + "\n";
  writeWhole(2, message.data(), message.size());
  _exit(127);
}

// Prepares the scratch package and runs nicflash there; false when the preview failed.
bool previewHost(const SandboxSetup& setup, const std::string& machine, SandboxResult* result, std::string* err) {
  // Opened before the private /tmp hides whatever of these lies below it, and before
  // root gives up its rights.
  int packageFd = open(setup.packageDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (packageFd < 0) return fail(err, "open package directory " + setup.packageDir);
  int programFd = open(setup.nicflash.c_str(), O_RDONLY | O_CLOEXEC);
  int toolFd = open(setup.simTool.c_str(), O_RDONLY | O_CLOEXEC);
  int libraryFd = open(setup.simLibrary.c_str(), O_RDONLY | O_CLOEXEC);
  if (programFd < 0) return fail(err, "open " + setup.nicflash);
  if (toolFd < 0) return fail(err, "open " + setup.simTool);
  if (libraryFd < 0) return fail(err, "open " + setup.simLibrary);
  std::vector<PackageFile> files;
  bool hasTool = false;
  if (!openPackage(packageFd, &files, &hasTool, err)) return false;
  pid_t parent = getppid();
  if (!enterNamespace(setup.isolation, err)) return false;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) return *err = "the preview ended", false;
  for (const char* dir : {kScratch, kScratchPackage, kScratchLibrary}) {
    if (mkdir(dir, 0700) != 0) return fail(err, std::string("mkdir ") + dir);
  }
  if (!copyPackage(files, err)) return false;
  std::string program = std::string(kScratchPackage) + "/" + kProgramName;
  if (!copyFd(programFd, program, 0755, err) ||
      !copyFd(libraryFd, std::string(kScratchLibrary) + "/" + kLibraryName, 0644, err))
    return false;
  // A package without its flash tool stays without it: the run finds no adapter.
  if (hasTool && !copyFd(toolFd, std::string(kScratchPackage) + "/" + kToolName, 0755, err)) return false;
  {
    std::ofstream out(kMachineFile, std::ios::binary);
    out << machine;
    out.close();
    if (!out) return *err = std::string("cannot write ") + kMachineFile, false;
  }
  pid_t pid = fork();
  if (pid < 0) return fail(err, "fork");
  if (pid == 0) execNicflash(setup);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(err, "wait for nicflash");
  }
  result->exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result->signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  std::string stderrText = readAll(kStderrFile);
  result->stderrTail = stderrText.size() > kStderrTail ? stderrText.substr(stderrText.size() - kStderrTail) : stderrText;
  result->resultsText = readAll(kResultsLink);
  return true;
}

std::string encode(const SandboxResult& result) {
  json out = {{"error", result.error},
              {"exit_status", result.exitStatus},
              {"signal", result.signal},
              {"results", result.resultsText},
              {"stderr", result.stderrTail}};
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

bool probeSandbox(Isolation isolation, std::string* err) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(err, "pipe");
  pid_t pid = fork();
  if (pid < 0) return fail(err, "fork");
  if (pid == 0) {
    close(fds[0]);
    std::string why;
    if (!enterNamespace(isolation, &why)) writeWhole(fds[1], why.data(), why.size());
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
  if (!why.empty()) return *err = why, false;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return *err = "the namespace test process failed", false;
  return true;
}

void runSandbox(const SandboxSetup& setup, const std::string& machine, int outFd) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  SandboxResult result;
  std::string err;
  if (!previewHost(setup, machine, &result, &err)) result.error = err;
  std::string bytes = encode(result);
  writeWhole(outFd, bytes.data(), bytes.size());
  _exit(0);
}

SandboxResult decodeSandboxResult(const std::string& bytes) {
  SandboxResult result;
  json in = json::parse(bytes, nullptr, false);
  if (in.is_discarded() || !in.is_object()) {
    result.error = "the preview process ended without a result";
    return result;
  }
  result.error = in.value("error", std::string());
  result.exitStatus = in.value("exit_status", -1);
  result.signal = in.value("signal", 0);
  result.resultsText = in.value("results", std::string());
  result.stderrTail = in.value("stderr", std::string());
  return result;
}

}  // namespace preview
