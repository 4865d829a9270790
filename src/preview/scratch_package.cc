// The scratch package: staged once per sandbox, built afresh for every host.
#include "preview/scratch_package.h"

#include <fcntl.h>
#include <linux/mount.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "base/write_all.h"
#include "nicflash/package_files.h"
#include "preview/fail.h"

namespace preview {
namespace {

constexpr const char* kProgramName = "nicflash";
// The user the sandbox's root is on the machine: root's runs act as it.
constexpr uid_t kSandboxRootId = 65534;
// In the process that stages, its own mount namespace holds the stash here.
constexpr const char* kStagingMount = "/tmp";
constexpr long kStagingBytes = 1L << 20;

bool fail(std::string* err, const std::string& what) {
  *err = what + ": " + std::strerror(errno);
  return false;
}

// A user namespace that maps the owner `uid` and group `gid` to the sandbox's root: an
// idmapped mount through it shows them as root inside the sandbox. -1 when none can be made.
int ownerMapping(uid_t uid, gid_t gid) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return -1;
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    close(ready[0]);
    close(ready[1]);
    return -1;
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent || unshare(CLONE_NEWUSER) != 0) _exit(1);
    if (write(ready[1], "u", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  bool made = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  const std::pair<const char*, unsigned> kMaps[] = {{"uid_map", uid}, {"gid_map", gid}};
  for (const auto& [map, id] : kMaps) {
    if (!made) break;
    std::string path = "/proc/" + std::to_string(pid) + "/" + map;
    std::string line = std::to_string(id) + " " + std::to_string(kSandboxRootId) + " 1\n";
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    made = fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0) close(fd);
  }
  int ns = made ? open(("/proc/" + std::to_string(pid) + "/ns/user").c_str(), O_RDONLY | O_CLOEXEC) : -1;
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return ns;
}

// A detached, read-only mount of the open file `fd` that shows it owned by the sandbox's
// root; -1 when the file system or the kernel cannot.
int ownedMount(int fd, int mapping) {
  int tree =
      static_cast<int>(syscall(SYS_open_tree, fd, "", OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_EMPTY_PATH));
  if (tree < 0) return -1;
  mount_attr attr{};
  attr.attr_set = MOUNT_ATTR_IDMAP | MOUNT_ATTR_RDONLY | MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV;
  attr.userns_fd = static_cast<__u64>(mapping);
  if (syscall(SYS_mount_setattr, tree, "", AT_EMPTY_PATH, &attr, sizeof attr) != 0) {
    close(tree);
    return -1;
  }
  return tree;
}

// A file every host's scratch package gets: bound when a bind shows it as its copy would
// (root's, with the copy's mode), else copied.
struct Candidate {
  std::string path;  // below kScratch
  mode_t copyMode = 0;
  int fd = -1;  // open for reading
  struct stat st {};
};

// The candidates' detached mounts, by index; none without root.
std::map<size_t, int> ownedMounts(const std::vector<Candidate>& files) {
  std::map<size_t, int> mounts;
  if (geteuid() != 0) return mounts;
  std::map<std::pair<uid_t, gid_t>, int> mappings;
  for (size_t i = 0; i < files.size(); ++i) {
    if ((files[i].st.st_mode & 07777) != files[i].copyMode) continue;
    auto owner = std::make_pair(files[i].st.st_uid, files[i].st.st_gid);
    auto found = mappings.find(owner);
    if (found == mappings.end())
      found = mappings.emplace(owner, ownerMapping(owner.first, owner.second)).first;
    int tree = found->second < 0 ? -1 : ownedMount(files[i].fd, found->second);
    if (tree >= 0) mounts[i] = tree;
  }
  for (const auto& [owner, ns] : mappings) {
    if (ns >= 0) close(ns);
  }
  return mounts;
}

// The stash, in a mount namespace of this process's own: each detached mount on a file
// named by its index. Its directory's descriptor, or -1 with the reason.
int mountStash(const std::map<size_t, int>& mounts, std::string* err) {
  if (unshare(CLONE_NEWNS) != 0) return fail(err, "unshare"), -1;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return fail(err, "mount"), -1;
  std::string options = "mode=0755,size=" + std::to_string(kStagingBytes);
  if (mount("tmpfs", kStagingMount, "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    return fail(err, "mount the stash"), -1;
  int dir = open(kStagingMount, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return fail(err, "open the stash"), -1;
  for (const auto& [index, tree] : mounts) {
    const std::string name = std::to_string(index);
    int target = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
    if (target < 0) return fail(err, "create a stash entry"), -1;
    close(target);
    if (syscall(SYS_move_mount, tree, "", dir, name.c_str(), MOVE_MOUNT_F_EMPTY_PATH) != 0)
      return fail(err, "mount a stash entry"), -1;
  }
  return dir;
}

bool addCandidate(const std::string& source, const std::string& path, mode_t copyMode,
                  std::vector<Candidate>* files, std::string* err) {
  Candidate file{path, copyMode};
  file.fd = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) return fail(err, "open " + source);
  if (fstat(file.fd, &file.st) != 0) {
    close(file.fd);
    return fail(err, "stat " + source);
  }
  files->push_back(file);
  return true;
}

bool addText(const std::string& text, const std::string& path, mode_t mode, StagedPackage* staged,
             std::string* err) {
  int fd = memfd_create("scratch", MFD_CLOEXEC);
  if (fd < 0) return fail(err, "memfd_create");
  if (!writeAll(fd, text.data(), text.size())) {
    close(fd);
    return fail(err, "write " + path);
  }
  staged->files.push_back({path, mode, fd, -1});
  staged->copiedBytes += tmpfsBytes(static_cast<long long>(text.size()));
  return true;
}

// Copies all of `from` into the new file `to`.
bool copyFile(int from, int to) {
  struct stat st {};
  if (fstat(from, &st) != 0) return false;
  off_t offset = 0;
  while (offset < st.st_size) {
    ssize_t n = sendfile(to, from, &offset, static_cast<size_t>(st.st_size - offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = pread(from, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!writeAll(to, buffer, static_cast<size_t>(n))) return false;
    offset += n;
  }
}

}  // namespace

long long tmpfsBytes(long long bytes) {
  constexpr long long kPage = 4096;
  return (bytes + kPage - 1) / kPage * kPage + kPage;
}

bool stageScratchPackage(const SandboxSetup& setup, StagedPackage* staged, std::string* err) {
  const std::string package = "package/";
  std::vector<Candidate> files;
  auto closeAll = [&files]() {
    for (const Candidate& file : files) close(file.fd);
    return false;
  };
  if (!addCandidate(setup.nicflash, package + kProgramName, 0755, &files, err) ||
      !addCandidate(setup.simLibrary, std::string("lib/") + kZVmapiSoname, 0644, &files, err))
    return closeAll();
  // A package without its flash tool stays without it: the run finds no adapter.
  if (setup.hasTool && !addCandidate(setup.simTool, package + kToolName, 0755, &files, err))
    return closeAll();
  // Each copy reads from a description of its own: the sandboxes run side by side.
  for (const PackageFile& file : setup.packageFiles) {
    mode_t mode = static_cast<mode_t>((file.mode & 0777) | 0600);
    if (!addCandidate(descriptorPath(file.fd), package + file.name, mode, &files, err)) return closeAll();
  }
  if (!setup.manifest.empty() && !addText(setup.manifest, package + kManifestName, 0644, staged, err))
    return closeAll();
  // The mounts are taken before this process's mount namespace is its own; where the
  // stash cannot be made, every file is copied.
  std::map<size_t, int> mounts = ownedMounts(files);
  std::string why;
  if (!mounts.empty() && (staged->stagingFd = mountStash(mounts, &why)) < 0) {
    for (const auto& [index, tree] : mounts) close(tree);
    mounts.clear();
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (mounts.count(i) == 0) {
      staged->files.push_back({files[i].path, files[i].copyMode, files[i].fd, -1});
      staged->copiedBytes += tmpfsBytes(files[i].st.st_size);
      continue;
    }
    // In the stash now: neither its mount nor the file is needed here any more.
    close(mounts[i]);
    close(files[i].fd);
    staged->files.push_back({files[i].path, files[i].copyMode, -1, static_cast<int>(i)});
    staged->copiedBytes += tmpfsBytes(0);
  }
  return true;
}

std::string scratchFileArgument(const ScratchFile& file) {
  char head[48];
  std::snprintf(head, sizeof head, "%c%d:%04o:", file.fd >= 0 ? 'c' : 'b',
                file.fd >= 0 ? file.fd : file.stash, static_cast<unsigned>(file.mode));
  return head + file.path;
}

bool parseScratchFile(const std::string& argument, ScratchFile* file) {
  size_t first = argument.find(':');
  size_t second = first == std::string::npos ? first : argument.find(':', first + 1);
  if (argument.size() < 2 || (argument[0] != 'c' && argument[0] != 'b') || second == std::string::npos ||
      second + 1 >= argument.size())
    return false;
  auto digits = [&argument](size_t from, size_t to, const char* set) {
    return to > from && argument.find_first_not_of(set, from) >= to && to - from <= 7;
  };
  if (!digits(1, first, "0123456789") || !digits(first + 1, second, "01234567")) return false;
  long number = std::strtol(argument.c_str() + 1, nullptr, 10);
  long mode = std::strtol(argument.c_str() + first + 1, nullptr, 8);
  if (mode > 07777) return false;
  file->path = argument.substr(second + 1);
  // One name in the package or the library directory, never a way out of the scratch.
  size_t slash = file->path.find('/');
  const std::string dir = file->path.substr(0, slash), name = file->path.substr(slash + 1);
  if (slash == std::string::npos || (dir != "package" && dir != "lib") || name.empty() || name == "." ||
      name == ".." || name.find('/') != std::string::npos)
    return false;
  file->mode = static_cast<mode_t>(mode);
  file->fd = argument[0] == 'c' ? static_cast<int>(number) : -1;
  file->stash = argument[0] == 'b' ? static_cast<int>(number) : -1;
  return true;
}

bool cloneStash(const std::vector<ScratchFile>& files, std::vector<int>* clones, std::string* err) {
  for (const ScratchFile& file : files) {
    int clone = -1;
    if (file.stash >= 0) {
      const std::string path = std::string(kStashDir) + "/" + std::to_string(file.stash);
      clone = static_cast<int>(
          syscall(SYS_open_tree, AT_FDCWD, path.c_str(), OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC));
      if (clone < 0) return fail(err, "open_tree " + path);
    }
    clones->push_back(clone);
  }
  return true;
}

bool buildScratchPackage(const std::vector<ScratchFile>& files, const std::vector<int>& clones,
                         const std::string& machine, std::string* err) {
  for (const char* dir : {kScratch, kScratchPackage, kScratchLibrary}) {
    if (mkdir(dir, 0755) != 0 || chmod(dir, 0755) != 0) return fail(err, std::string("mkdir ") + dir);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const ScratchFile& file = files[i];
    const std::string path = std::string(kScratch) + "/" + file.path;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(err, "create " + path);
    bool made = file.fd < 0 || (copyFile(file.fd, fd) && fchmod(fd, file.mode) == 0);
    close(fd);
    if (!made) return fail(err, "copy " + path);
    if (file.stash >= 0 &&
        syscall(SYS_move_mount, clones[i], "", AT_FDCWD, path.c_str(), MOVE_MOUNT_F_EMPTY_PATH) != 0)
      return fail(err, "bind " + path);
  }
  int fd = open(kMachineFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool written = fd >= 0 && writeAll(fd, machine.data(), machine.size()) && fchmod(fd, 0600) == 0;
  if (fd >= 0) close(fd);
  return written || fail(err, std::string("write ") + kMachineFile);
}

}  // namespace preview
