// nicflash-preview: tries an update package against the version reports of a fleet,
// one simulated machine per host, and reports what each host's run would do.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "nicflash/package_files.h"
#include "preview/fleet.h"
#include "preview/inventory.h"
#include "preview/machine_description.h"
#include "preview/report.h"
#include "preview/sandbox.h"

namespace {

using namespace preview;

constexpr int kUsageStatus = 2;
// Above this many runs the console gets a line per finished host.
constexpr size_t kQuietRuns = 4;
constexpr int kDefaultTimeoutSeconds = 600;

constexpr const char* kUsage =
    "Usage: nicflash-preview [OPTION]... PACKAGE RESULTS...\n"
    "Runs the update package's nicflash against one simulated machine per host, built from\n"
    "the results files of the hosts' version reports (nicflash -v), and reports per host and\n"
    "adapter the eligibility, each image file the run would offer to the flash tool, and\n"
    "every file the package lacks. Nothing on this machine's adapters, /var/log, /run/lock\n"
    "or the package directory is touched.\n"
    "\n"
    "RESULTS are results files (one host each) or directories holding one directory per\n"
    "host, as the inventory playbook fetches them (<dir>/<host>/...).\n"
    "\n"
    "  -n, --nicflash PROGRAM   run PROGRAM instead of the package's nicflash\n"
    "  -m, --mode MODE          update (default), silent-update, forced-update,\n"
    "                           silent-forced-update or iscsi-cfg-update\n"
    "  -o, --json FILE          write the JSON report to FILE (\"-\": standard output,\n"
    "                           instead of the table)\n"
    "  -j, --jobs N             hosts previewed at once (default: the number of CPUs)\n"
    "      --split-variant V    both (default), copper or serdes: what to take the 3818 and\n"
    "                           3821 adapters for when the inventory does not say\n"
    "      --sim-dir DIR        where the simulated vtrflsh2 and libzvmapi.so.6 are\n"
    "                           (default: libexec/nicflash beside the program's directory)\n"
    "      --timeout SECONDS    stop a host's run after this long (default 600)\n"
    "  -q, --quiet              no progress on standard error\n"
    "  -h, --help               show this text\n"
    "\n"
    "Exit status: 0 when every host would find every file it needs, 1 when a host lacks a\n"
    "file or could not be previewed, 2 when the preview cannot start.\n";

struct ModeArguments {
  const char* name;
  std::vector<std::string> arguments;
};
const ModeArguments kModes[] = {
    {"update", {}},
    {"silent-update", {"-s"}},
    {"forced-update", {"-force"}},
    {"silent-forced-update", {"-s", "-force"}},
    {"iscsi-cfg-update", {"-iscsicfgupdate"}},
};

// Where an installation keeps the simulated tool and library, from the installation's
// top: programs only other programs run, off PATH and off the loader's search path.
constexpr const char* kInstalledSimDir = "libexec/nicflash";
constexpr const char* kProgramName = "nicflash";

struct Options {
  std::string nicflash;
  std::string mode = "update";
  std::string json;
  int jobs = 0;
  std::string splitVariant = "both";
  std::string simDir;
  int timeoutSeconds = kDefaultTimeoutSeconds;
  bool quiet = false;
  std::string package;
  std::vector<std::string> results;
};

int usageError(const std::string& message) {
  std::fprintf(stderr, "nicflash-preview: %s\nTry 'nicflash-preview --help'.\n", message.c_str());
  return kUsageStatus;
}

bool positiveNumber(const char* text, int* out) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > INT_MAX) return false;
  *out = static_cast<int>(value);
  return true;
}

// 0 to go on, otherwise the exit status.
int parseOptions(int argc, char** argv, Options* o) {
  enum { kSplitVariant = 256, kSimDir, kTimeout };
  static const option kLong[] = {
      {"nicflash", required_argument, nullptr, 'n'}, {"mode", required_argument, nullptr, 'm'},
      {"json", required_argument, nullptr, 'o'},     {"jobs", required_argument, nullptr, 'j'},
      {"split-variant", required_argument, nullptr, kSplitVariant},
      {"sim-dir", required_argument, nullptr, kSimDir},
      {"timeout", required_argument, nullptr, kTimeout},
      {"quiet", no_argument, nullptr, 'q'},          {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, "+n:m:o:j:qh", kLong, nullptr)) != -1;) {
    switch (c) {
      case 'n':
        o->nicflash = optarg;
        break;
      case 'm':
        o->mode = optarg;
        break;
      case 'o':
        o->json = optarg;
        break;
      case 'j':
        if (!positiveNumber(optarg, &o->jobs)) return usageError("--jobs needs a number above 0");
        break;
      case kSplitVariant:
        o->splitVariant = optarg;
        if (o->splitVariant != "both" && o->splitVariant != "copper" && o->splitVariant != "serdes")
          return usageError("--split-variant takes both, copper or serdes");
        break;
      case kSimDir:
        o->simDir = optarg;
        break;
      case kTimeout:
        if (!positiveNumber(optarg, &o->timeoutSeconds)) return usageError("--timeout needs a number of seconds");
        break;
      case 'q':
        o->quiet = true;
        break;
      case 'h':
        std::fputs(kUsage, stdout);
        return -1;
      default:
        return usageError(std::string("unknown option ") + (optind > 0 ? argv[optind - 1] : ""));
    }
  }
  if (argc - optind < 2) return usageError("a package directory and at least one results file or directory are needed");
  o->package = argv[optind++];
  while (optind < argc) o->results.push_back(argv[optind++]);
  return 0;
}

bool isFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string absolute(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

std::string programDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string exe(path, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

// The simulated tool and library: the given directory, the installed kInstalledSimDir, or
// the build tree the program was built in.
bool findSimulation(const std::string& simDir, SandboxSetup* setup, std::string* err) {
  std::string dir = programDirectory();
  std::vector<std::pair<std::string, std::string>> candidates;
  if (!simDir.empty()) {
    candidates.emplace_back(simDir + "/" + kToolName, simDir + "/" + kZVmapiSoname);
  } else {
    std::string installed = dir + "/../" + kInstalledSimDir + "/";
    candidates.emplace_back(installed + kToolName, installed + kZVmapiSoname);
    candidates.emplace_back(dir + "/sim/bin/" + kToolName, dir + "/sim/lib/" + kZVmapiSoname);
  }
  for (const auto& [tool, library] : candidates) {
    if (isFile(tool) && isFile(library)) {
      setup->simTool = absolute(tool);
      setup->simLibrary = absolute(library);
      return true;
    }
  }
  *err = "the simulated flash tool and management library are not in " +
         (simDir.empty() ? absolute(dir + "/..") + "/" + kInstalledSimDir : simDir);
  return false;
}

std::optional<std::string> packageBuildVersion(const std::string& package) {
  std::ifstream in(package + "/" + kBuildVersionFile);
  std::string line;
  if (!in) return std::nullopt;
  std::getline(in, line);
  if (line.size() > kBuildVersionLimit) line.resize(kBuildVersionLimit);
  const char* blanks = " \t\r\n";
  size_t first = line.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

// Written beside its final name and renamed into place, so no half report is ever read.
bool writeReport(const std::string& path, const std::string& text, std::string* err) {
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return *err = "cannot write " + path + ": " + std::strerror(errno), false;
  bool ok = fchmod(fd, 0644) == 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            fsync(fd) == 0;
  int saved = errno;
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
  if (ok) saved = errno;
  unlink(temp.c_str());
  *err = "cannot write " + path + ": " + std::strerror(saved);
  return false;
}

struct Run {
  size_t host;          // index into the hosts
  std::string variant;  // "", "copper", "serdes"
  std::string machine;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], kInSandboxFlag) == 0) return runInSandbox(argc, argv);
  // A closed standard stream would lend its number to a file handed to the sandbox.
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) < 0) open("/dev/null", O_RDWR);
  }
  Options o;
  if (int status = parseOptions(argc, argv, &o)) return status < 0 ? 0 : status;

  SandboxSetup setup;
  PackageFacts package;
  package.mode = o.mode;
  const ModeArguments* mode = nullptr;
  for (const ModeArguments& m : kModes) {
    if (o.mode == m.name) mode = &m;
  }
  if (mode == nullptr) return usageError("unknown mode " + o.mode);
  setup.arguments = package.arguments = mode->arguments;

  struct stat st {};
  if (stat(o.package.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return usageError("the package " + o.package + " is not a directory");
  setup.packageDir = package.directory = absolute(o.package);
  setup.nicflash = o.nicflash.empty() ? setup.packageDir + "/" + kProgramName : o.nicflash;
  if (!isFile(setup.nicflash) || access(setup.nicflash.c_str(), X_OK) != 0) {
    return usageError(o.nicflash.empty() ? "the package holds no nicflash program; give one with --nicflash"
                                         : o.nicflash + " is not an executable file");
  }
  setup.nicflash = package.nicflash = absolute(setup.nicflash);
  package.buildVersion = packageBuildVersion(setup.packageDir);
  package.hasTool = stat((setup.packageDir + "/" + kToolName).c_str(), &st) == 0;
  if (!o.json.empty() && o.json != "-") {
    std::error_code ec;
    std::filesystem::path report = std::filesystem::weakly_canonical(std::filesystem::absolute(o.json), ec);
    std::filesystem::path inside = report.lexically_relative(setup.packageDir);
    if (!inside.empty() && *inside.begin() != "..")
      return usageError("the JSON report would be written into the package directory, which stays untouched");
  }

  std::string err;
  if (!findSimulation(o.simDir, &setup, &err)) return usageError(err);

  // The program itself runs each host's nicflash inside the sandbox.
  setup.helper = "/proc/self/exe";
  if (!probeSandbox(&err)) {
    std::fprintf(stderr, "nicflash-preview: cannot build the sandbox: %s\n", err.c_str());
    return kUsageStatus;
  }

  std::vector<HostSource> sources;
  if (!collectHosts(o.results, &sources, &err)) return usageError(err);

  std::vector<HostPreview> previews;  // in host order; runs fill their places
  std::vector<Run> runs;
  std::vector<size_t> place;  // run -> index into previews
  for (size_t i = 0; i < sources.size(); ++i) {
    const HostSource& s = sources[i];
    std::string problem = s.error.empty() ? inventoryProblem(s.inventory) : s.error;
    if (!problem.empty()) {
      previews.push_back(unpreviewedHost(s, problem));
      continue;
    }
    std::vector<std::string> variants = {""};
    if (o.splitVariant == "both" && variantUnknown(s.inventory)) variants = {"copper", "serdes"};
    for (const std::string& v : variants) {
      SplitVariant assumed = (v.empty() ? o.splitVariant : v) == "serdes" ? SplitVariant::kSerdes : SplitVariant::kCopper;
      runs.push_back({i, v, machineDescription(s.inventory, assumed)});
      place.push_back(previews.size());
      previews.emplace_back();
    }
  }

  std::vector<std::string> machines;
  for (const Run& r : runs) machines.push_back(r.machine);
  bool progress = !o.quiet && runs.size() > kQuietRuns;
  size_t done = 0;
  std::vector<SandboxResult> results =
      runFleet(setup, machines, o.jobs > 0 ? o.jobs : availableCpus(), o.timeoutSeconds,
               [&](size_t index, const SandboxResult&) {
                 ++done;
                 if (progress) {
                   std::fprintf(stderr, "nicflash-preview: %zu/%zu previewed (%s)\n", done, runs.size(),
                                hostLabel(sources[runs[index].host].host, runs[index].variant).c_str());
                 }
               });
  for (size_t r = 0; r < runs.size(); ++r)
    previews[place[r]] = hostPreview(sources[runs[r].host], runs[r].variant, results[r], package);

  std::string json = jsonReport(package, previews);
  if (o.json == "-") {
    std::fputs(json.c_str(), stdout);
  } else {
    std::fputs(consoleReport(package, previews).c_str(), stdout);
    if (!o.json.empty() && !writeReport(o.json, json, &err)) {
      std::fprintf(stderr, "nicflash-preview: %s\n", err.c_str());
      return kUsageStatus;
    }
  }
  std::fflush(stdout);
  return everyFilePresent(previews) ? 0 : 1;
}
