// nicflash-preview: tries an update package against the version reports of a fleet,
// one simulated machine per host, and reports what each host's run would do.
#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "preview/console_report.h"
#include "preview/console_text.h"
#include "preview/files.h"
#include "preview/fleet.h"
#include "preview/host_lists.h"
#include "preview/host_preview.h"
#include "preview/inventory.h"
#include "preview/json_report.h"
#include "preview/options.h"
#include "preview/package_check.h"
#include "preview/plan.h"
#include "preview/sandbox.h"
#include "preview/setup.h"
#include "verify/trusted_keys.h"

namespace {

using namespace preview;

constexpr int kUsageStatus = 2;
// Above this many runs the console gets a line per finished host.
constexpr size_t kQuietRuns = 4;

// Standard output carries the JSON report with --json -.
FILE* messageStream(const Options& o) { return o.json == "-" ? stderr : stdout; }

// The package as every host's run would judge it. False when they would all refuse it:
// the refusal is told once, no host is previewed, and the preview ends with exit status 1.
bool judgeOnce(const Options& o, SandboxSetup* setup, PackageFacts* package, std::string* err) {
  const PackageVerdict verdict =
      o.trustedKeys.empty() ? judgePackage(setup->packageDir, kTrustedKeysDir)
                            : judgePackage(setup->packageDir, o.trustedKeys, KeyOwners::kRootOrEffectiveUser);
  if (verdict.error != nullptr) {
    FILE* out = messageStream(o);
    std::fprintf(out, "Preview of the package %s: every host would refuse it (%s), so none is previewed.\n",
                 printable(package->directory).c_str(), verdict.error);
    for (const std::string& line : verdict.lines) std::fputs(line.c_str(), out);
    return false;
  }
  package->verification = verdict.manifest;
  package->verificationLines = verdict.lines;
  return verdict.entries.empty() || scratchManifestOf(verdict.entries, *setup, &setup->manifest, err);
}

// A package the preview stops at leaves no stale host list: no host is ready, every host
// given fails. False with the reason when a list cannot be written.
bool writeRefusedHostLists(const Options& o, std::string* err) {
  std::vector<HostSource> sources;
  std::string ignored;
  // What cannot be read names no host; the hosts read so far still fail.
  collectHosts(o.results, &sources, &ignored);
  std::vector<HostPreview> previews;
  for (const HostSource& source : sources)
    previews.push_back(unpreviewedHost(source, "the package is refused"));
  if (!o.readyHosts.empty() && !writeAtomically(o.readyHosts, "", err)) return false;
  return o.failingHosts.empty() || writeAtomically(o.failingHosts, hostList(previews, false), err);
}

// The end of a preview that previews no host: exit status 1, or 2 when a host list
// cannot be written.
int refusedPackage(const Options& o) {
  std::string err;
  if (writeRefusedHostLists(o, &err)) return 1;
  std::fprintf(stderr, "nicflash-preview: %s\n", err.c_str());
  return kUsageStatus;
}

int usageError(const std::string& message) {
  std::fprintf(stderr, "nicflash-preview: %s\nTry 'nicflash-preview --help'.\n", message.c_str());
  return kUsageStatus;
}

// Every planned run in its sandbox, its preview in its place as soon as it ends: what a
// run gave back is not kept beyond its own preview.
void runPlan(const Options& o, SandboxSetup* setup, const PackageFacts& package,
             const std::vector<HostSource>& sources, Plan* plan) {
  std::vector<std::string> machines;
  std::vector<std::string> hostNames;
  for (const PlannedRun& r : plan->runs) {
    machines.push_back(r.machine);
    hostNames.push_back(sources[r.source].host);
  }
  bool progress = !o.quiet && plan->runs.size() > kQuietRuns;
  // A host counts once all its runs have ended.
  std::vector<size_t> runsLeft(sources.size(), 0);
  for (const PlannedRun& r : plan->runs) ++runsLeft[r.source];
  size_t hosts = 0;
  for (size_t left : runsLeft) hosts += left > 0 ? 1 : 0;
  size_t done = 0;
  auto finished = [&](size_t index, SandboxResult& result) {
    const PlannedRun& r = plan->runs[index];
    plan->previews[r.place] = hostPreview(sources[r.source], r.variant, result, package);
    result = SandboxResult();
    if (--runsLeft[r.source] > 0) return;
    ++done;
    if (!progress) return;
    std::fprintf(stderr, "nicflash-preview: %zu/%zu hosts previewed (%s)\n", done, hosts,
                 hostLabel(sources[r.source].host, "").c_str());
  };
  setup->jobs = o.jobs > 0 ? o.jobs : availableCpus();
  runFleet(*setup, machines, hostNames, setup->jobs, o.timeoutSeconds, finished);
}

// The reports and host lists where the options send them; false with the reason.
bool writeReports(const Options& o, const PackageFacts& package, const std::vector<HostPreview>& previews,
                  std::string* err) {
  std::string json = jsonReport(package, previews);
  if (o.json == "-") {
    std::fputs(json.c_str(), stdout);
  } else {
    size_t hosts = statusByHost(previews).size();
    bool grouped = o.view == ConsoleView::kSummary || (o.view == ConsoleView::kAuto && hosts > kGroupedHosts);
    std::fputs(consoleReport(package, previews, grouped).c_str(), stdout);
    if (!o.json.empty() && !writeAtomically(o.json, json, err)) return false;
  }
  if (!o.readyHosts.empty() && !writeAtomically(o.readyHosts, hostList(previews, true), err)) return false;
  return o.failingHosts.empty() || writeAtomically(o.failingHosts, hostList(previews, false), err);
}

// 0 when every host finds every file (and, --strict, would end with exit status 0), else 1.
int exitStatus(const Options& o, const std::vector<HostPreview>& previews) {
  if (!everyFilePresent(previews)) return 1;
  if (!o.strict) return 0;
  for (const auto& [host, status] : statusByHost(previews)) {
    if (status != HostStatus::kReady) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], kInSandboxFlag) == 0) return runInSandbox(argc, argv);
  // A closed standard stream would lend its number to a file handed to the sandbox.
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) < 0) open("/dev/null", O_RDWR);
  }
  Options o;
  std::string err;
  if (!parseOptions(argc, argv, &o, &err)) return usageError(err);
  if (o.help) return std::fputs(kUsage, stdout) < 0 ? 1 : 0;
  if (o.version) return std::printf("nicflash-preview %s\n", NICFLASH_VERSION) < 0 ? 1 : 0;
  SandboxSetup setup;
  PackageFacts package;
  if (!prepareSetup(o, &setup, &package, &err)) return usageError(err);
  std::string refused;
  if (!openPackageFiles(o, &setup, &package, &refused, &err)) return usageError(err);
  if (!refused.empty()) {
    std::fprintf(messageStream(o),
                 "Preview of the package %s: entry %s is not a regular file inside the package, so none is "
                 "previewed.\n",
                 printable(package.directory).c_str(), printable(refused).c_str());
    return refusedPackage(o);
  }
  if (!judgeOnce(o, &setup, &package, &err)) {
    if (err.empty()) return refusedPackage(o);
    std::fprintf(stderr, "nicflash-preview: %s\n", err.c_str());
    return kUsageStatus;
  }
  if (!probeSandbox(&err)) {
    std::fprintf(stderr, "nicflash-preview: cannot build the sandbox: %s\n", err.c_str());
    return kUsageStatus;
  }
  std::vector<HostSource> sources;
  if (!collectHosts(o.results, &sources, &err)) return usageError(err);
  package.generated = std::time(nullptr);
  Plan plan = planPreview(sources, o.splitVariant, o.maxAgeSeconds, package.generated);
  runPlan(o, &setup, package, sources, &plan);
  if (!writeReports(o, package, plan.previews, &err)) {
    std::fprintf(stderr, "nicflash-preview: %s\n", err.c_str());
    return kUsageStatus;
  }
  std::fflush(stdout);
  return exitStatus(o, plan.previews);
}
