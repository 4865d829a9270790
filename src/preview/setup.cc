// Finding the package, the program and the simulation a preview runs.
#include "preview/setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "nicflash/package_files.h"
#include "preview/fail.h"
#include "preview/files.h"
#include "preview/package_entries.h"

namespace preview {
namespace {

// Where an installation keeps the simulated tool and library, from the installation's
// top: programs only other programs run, off PATH and off the loader's search path.
constexpr const char* kInstalledSimDir = "libexec/nicflash";
constexpr const char* kProgramName = "nicflash";

// The simulated tool and library: the given directory, the installed kInstalledSimDir, or
// the build tree the program was built in.
bool findSimulation(const std::string& simDir, SandboxSetup* setup, std::string* err) {
  std::string dir = programDirectory();
  std::vector<std::pair<std::string, std::string>> candidates;
  // A given directory is the only candidate, so a wrong one ends in an error and never falls back
  // to the installed or build tree copy.
  if (!simDir.empty()) {
    candidates.emplace_back(simDir + "/" + kToolName, simDir + "/" + kZVmapiSoname);
  } else {
    // The path climbs one level from the program's directory: /opt/x/bin would give
    // /opt/x/bin/../libexec/nicflash/. This place is tried before the build tree.
    std::string installed = dir + "/../" + kInstalledSimDir + "/";
    candidates.emplace_back(installed + kToolName, installed + kZVmapiSoname);
    candidates.emplace_back(dir + "/sim/bin/" + kToolName, dir + "/sim/lib/" + kZVmapiSoname);
  }
  for (const auto& [tool, library] : candidates) {
    // Tool and library must both be present in the same candidate, so a tool from one place is
    // never paired with a library from another.
    if (isRegularFile(tool) && isRegularFile(library)) {
      setup->simTool = absolutePath(tool);
      setup->simLibrary = absolutePath(library);
      return true;
    }
  }
  return failWith(err, "the simulated flash tool and management library are not in " +
                           (simDir.empty() ? absolutePath(dir + "/..") + "/" + kInstalledSimDir : simDir));
}

// The first line of the package's BuildVersion.txt, read from its descriptor.
std::optional<std::string> packageBuildVersion(int fd) {
  if (fd < 0) return std::nullopt;
  char buffer[kBuildVersionLimit + 1];
  size_t size = 0;
  while (size < sizeof buffer) {
    ssize_t n = pread(fd, buffer + size, sizeof buffer - size, static_cast<off_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  std::string line(buffer, size);
  line = line.substr(0, line.find('\n'));
  if (line.size() > kBuildVersionLimit) line.resize(kBuildVersionLimit);
  const char* blanks = " \t\r\n";
  size_t first = line.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

// Needs setup->packageDir already filled, since the default program is looked up there. A program
// given by option replaces the default, with no fallback to the package's own.
bool findProgram(const Options& o, SandboxSetup* setup, std::string* err) {
  setup->nicflash = o.nicflash.empty() ? setup->packageDir + "/" + kProgramName : o.nicflash;
  // Execute permission alone is not enough: a directory can pass access with X_OK, so the file
  // type is tested as well.
  if (isRegularFile(setup->nicflash) && access(setup->nicflash.c_str(), X_OK) == 0) {
    setup->nicflash = absolutePath(setup->nicflash);
    return true;
  }
  return failWith(err, o.nicflash.empty() ? "the package holds no nicflash program; give one with --nicflash"
                                          : o.nicflash + " is not an executable file");
}

}  // namespace

bool prepareSetup(const Options& o, SandboxSetup* setup, PackageFacts* package, std::string* err) {
  const ModeArguments* mode = findMode(o.mode);
  if (mode == nullptr) return failWith(err, "unknown mode " + o.mode);
  package->mode = o.mode;
  setup->arguments = package->arguments = mode->arguments;
  struct stat st {};
  if (stat(o.package.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return failWith(err, "the package " + o.package + " is not a directory");
  setup->packageDir = package->directory = absolutePath(o.package);
  if (!findProgram(o, setup, err)) return false;
  package->nicflash = setup->nicflash;
  package->hasTool = setup->hasTool = stat((setup->packageDir + "/" + kToolName).c_str(), &st) == 0;
  const std::pair<std::string, const char*> kOutputs[] = {
      {o.json == "-" ? std::string() : o.json, "the JSON report"},
      {o.readyHosts, "the ready hosts file"},
      {o.failingHosts, "the failing hosts file"},
  };
  for (const auto& [path, what] : kOutputs) {
    if (!path.empty() && isInOrBelow(path, setup->packageDir))
      return failWith(
          err, std::string(what) + " would be written into the package directory, which stays untouched");
  }
  // The program itself runs each host's nicflash inside the sandbox.
  setup->helper = "/proc/self/exe";
  return findSimulation(o.simDir, setup, err);
}

bool openPackageFiles(const Options& o, SandboxSetup* setup, PackageFacts* package, std::string* refused,
                      std::string* err) {
  PackageEntries entries;
  if (!openPackageEntries(setup->packageDir, o.nicflash.empty(), &entries, err)) return false;
  if (!entries.refused.empty()) {
    *refused = entries.refused;
    return true;
  }
  setup->packageFiles = entries.files;
  if (o.nicflash.empty()) {
    if (entries.program < 0) {
      closePackageEntries(&entries);
      return failWith(err, "the package holds no nicflash program; give one with --nicflash");
    }
    // The program the package holds, as judged; the report names it by its path.
    setup->nicflash = descriptorPath(entries.program);
  }
  package->buildVersion = packageBuildVersion(entries.buildVersion);
  return true;
}

}  // namespace preview
