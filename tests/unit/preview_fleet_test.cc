// Sandboxed runs of many hosts: what each run sees, result order, time-outs. A stand-in
// nicflash (a shell script) reports what it found in its namespace.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "preview/fleet.h"
#include "test_support.h"

namespace {

using preview::SandboxResult;
using preview::SandboxSetup;
using testsupport::ScopedTestDir;
using testsupport::writeFile;

// Sleeps as the machine text asks, then leaves a results file that tells what it saw.
constexpr const char* kStandIn = R"SH(#!/bin/sh
case "$(cat "$NICFLASH_SIM_MACHINE")" in
  *slow*) sleep 1 ;;
  *hang*) sleep 120 & wait ;;
  *look*) sleep 5 ;;
esac
mkdir -p /var/log/Veskor_Support
left=$(ls /run/lock/preview-fleet-test /tmp/preview-fleet-test /dev/shm/preview-fleet-test left-by-run 2>/dev/null | tr '\n' ' ')
touch /run/lock/preview-fleet-test /tmp/preview-fleet-test /dev/shm/preview-fleet-test left-by-run
printf '{"machine": "%s", "arguments": "%s", "tool": "%s", "library": "%s", "package": "%s", "uid": %s, "manifest": "%s", "etc": "%s", "left": "%s"}' \
  "$(tr -d '\n' <"$NICFLASH_SIM_MACHINE")" "$*" "$(cat vtrflsh2)" "$(cat "$LD_LIBRARY_PATH/libzvmapi.so.6")" \
  "$(ls | grep -v left-by-run | tr '\n' ' ')" "$(id -u)" "$(cat SHA256SUMS 2>/dev/null | tr '\n' '|')" \
  "$(ls -d /etc/nicflash 2>/dev/null)" "$left" >/var/log/Veskor_Support/korvfwup.json
ln -s korvfwup.json /var/log/Veskor_Support/korvfwup-last.json
echo "first line" >&2
echo "stand-in done" >&2
exit 3
)SH";

class PreviewFleet : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir("package", 0755);
    writeFile("package/vtrflsh2", "the real flash tool");
    writeFile("package/nicflash", "the package's own program");
    writeFile("package/libzvmapi.so.6", "the real library");
    writeFile("package/7A10bc.bin", "image");
    writeFile("package/BuildVersion.txt", "7.14a.1.2b\n");
    symlink("nowhere", "package/dangling.bin");
    writeFile("stand-in", kStandIn);
    chmod("stand-in", 0755);
    writeFile("sim-tool", "simulated tool");
    writeFile("sim-library", "simulated library");
    setup_.packageDir = dir_.path() + "/package";
    setup_.nicflash = dir_.path() + "/stand-in";
    setup_.simTool = dir_.path() + "/sim-tool";
    setup_.simLibrary = dir_.path() + "/sim-library";
    setup_.arguments = {"-s", "-force"};
    setup_.helper = NICFLASH_PREVIEW_PROGRAM;
    setup_.hasTool = true;
    std::string err;
    if (!preview::probeSandbox(&err)) GTEST_SKIP() << "no sandbox here: " << err;
    ASSERT_TRUE(preview::openPackageEntries(setup_.packageDir, false, &entries_, &err)) << err;
    setup_.packageFiles = entries_.files;
  }
  void TearDown() override { preview::closePackageEntries(&entries_); }

  ScopedTestDir dir_;
  SandboxSetup setup_;
  preview::PackageEntries entries_;
};

TEST_F(PreviewFleet, EachRunSeesItsMachineTheSimulationAndAScratchPackage) {
  std::vector<size_t> finishOrder;
  std::vector<SandboxResult> results =
      preview::runFleet(setup_, {"slow machine\none", "machine two", "machine three"}, {}, 3, 60,
                        [&](size_t index, const SandboxResult&) { finishOrder.push_back(index); });
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(finishOrder.back(), 0u);  // the slow one finished last, yet comes first
  const char* kMachines[] = {"slow machineone", "machine two", "machine three"};
  for (size_t i = 0; i < results.size(); ++i) {
    const SandboxResult& r = results[i];
    ASSERT_EQ(r.error, "") << i;
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_EQ(r.stderrTail, "first line\nstand-in done\n");
    nlohmann::json seen = nlohmann::json::parse(r.resultsText);
    EXPECT_EQ(seen["machine"], kMachines[i]);
    EXPECT_EQ(seen["arguments"], "-s -force");
    EXPECT_EQ(seen["tool"], "simulated tool");
    EXPECT_EQ(seen["library"], "simulated library");
    // The real library never enters the scratch package; the dangling link stays out.
    EXPECT_EQ(seen["package"], "7A10bc.bin BuildVersion.txt nicflash vtrflsh2 ");
    EXPECT_EQ(seen["uid"], 0);
  }
  EXPECT_NE(access("/run/lock/preview-fleet-test", F_OK), 0);
  EXPECT_NE(access("/tmp/preview-fleet-test", F_OK), 0);
  EXPECT_EQ(testsupport::readFile("package/vtrflsh2"), "the real flash tool");
}

// Each copy gets the manifest made for it, never the package's own nor its signature,
// and finds no trusted keys: the package was judged outside.
TEST_F(PreviewFleet, ScratchPackageHoldsItsOwnManifestAndNoSignature) {
  writeFile("package/SHA256SUMS", "the package's manifest\n");
  writeFile("package/SHA256SUMS.minisig", "the package's signature");
  setup_.manifest = "made for the copy\n";
  std::vector<SandboxResult> results =
      preview::runFleet(setup_, {"machine"}, {}, 1, 60, [](size_t, const SandboxResult&) {});
  ASSERT_EQ(results.size(), 1u);
  ASSERT_EQ(results[0].error, "");
  nlohmann::json seen = nlohmann::json::parse(results[0].resultsText);
  EXPECT_EQ(seen["package"], "7A10bc.bin BuildVersion.txt SHA256SUMS nicflash vtrflsh2 ");
  EXPECT_EQ(seen["manifest"], "made for the copy|");
  EXPECT_EQ(seen["etc"], "");
}

// The machine's view of a process: its user IDs and effective capabilities.
std::string outsideView(const std::string& pid) {
  std::string view;
  std::istringstream status(testsupport::readFile("/proc/" + pid + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Uid:", 0) == 0 || line.rfind("CapEff:", 0) == 0) view += line + "\n";
  }
  return view;
}

// True when `pid` descends from the process `ancestor`: tests that run at the same time
// start shells with the same command line.
bool startedBy(std::string pid, pid_t ancestor) {
  const std::string self = std::to_string(ancestor);
  while (!pid.empty() && pid != "0" && pid != "1") {
    std::string stat = testsupport::readFile("/proc/" + pid + "/stat");
    size_t end = stat.rfind(')');
    if (end == std::string::npos) return false;
    std::istringstream rest(stat.substr(end + 1));
    std::string state;
    rest >> state >> pid;
    if (pid == self) return true;
  }
  return false;
}

// The stand-in's shell as the machine sees it while it sleeps, looked for from outside.
// Looks for up to 30 seconds.
std::string findStandIn(pid_t test) {
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       std::chrono::steady_clock::now() < until;) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::string cmdline = testsupport::readFile(entry.path().string() + "/cmdline");
      static const char kCommand[] = "/bin/sh\0./nicflash\0-s\0-force";
      const std::string pid = entry.path().filename().string();
      if (cmdline != std::string(kCommand, sizeof kCommand) || !startedBy(pid, test)) continue;
      std::string view = outsideView(pid);
      if (!view.empty()) return view;
    }
    usleep(10000);
  }
  return "not found";
}

// Root's runs act as nobody without capabilities, even outside their sandbox.
TEST_F(PreviewFleet, RootGivesUpItsRightsForTheRuns) {
  if (geteuid() != 0) GTEST_SKIP() << "only root has rights to give up";
  chmod("package", 0700);  // what only root may read is read before it gives up its rights
  chmod("package/7A10bc.bin", 0600);
  // A process of its own looks (a thread would share the allocator's locks with the
  // fleet's forks).
  std::string viewFile = dir_.path() + "/outside-view";
  pid_t test = getpid();
  pid_t watcher = fork();
  ASSERT_GE(watcher, 0);
  if (watcher == 0) {
    writeFile(viewFile, findStandIn(test));
    _exit(0);
  }
  std::vector<SandboxResult> results = preview::runFleet(setup_, {"look"}, {}, 1, 60, nullptr);
  int status = 0;
  waitpid(watcher, &status, 0);
  std::string seenOutside = testsupport::readFile(viewFile);
  EXPECT_EQ(seenOutside, "Uid:\t65534\t65534\t65534\t65534\nCapEff:\t0000000000000000\n");
  ASSERT_EQ(results[0].error, "");
  nlohmann::json seen = nlohmann::json::parse(results[0].resultsText);
  EXPECT_EQ(seen["uid"], 0);
  EXPECT_EQ(seen["tool"], "simulated tool");
  EXPECT_EQ(seen["package"], "7A10bc.bin BuildVersion.txt nicflash vtrflsh2 ");
}

TEST_F(PreviewFleet, PackageWithoutFlashToolStaysWithoutIt) {
  unlink("package/vtrflsh2");
  setup_.hasTool = false;
  std::vector<SandboxResult> results = preview::runFleet(setup_, {"machine"}, {}, 1, 60, nullptr);
  ASSERT_EQ(results[0].error, "");
  EXPECT_EQ(nlohmann::json::parse(results[0].resultsText)["package"],
            "7A10bc.bin BuildVersion.txt nicflash ");
}

TEST_F(PreviewFleet, RunThatHangsIsStoppedWithEveryProcess) {
  auto start = std::chrono::steady_clock::now();
  std::vector<SandboxResult> results = preview::runFleet(setup_, {"hang", "machine"}, {}, 2, 1, nullptr);
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 30);
  EXPECT_EQ(results[0].error, "no result after 1 seconds; the run was stopped");
  EXPECT_EQ(results[1].error, "");
}

// One job: one sandbox runs the hosts one after another, each with its own machine and
// nothing the one before left; a host that times out takes its sandbox with it, and the
// next host gets a new one.
TEST_F(PreviewFleet, HostsOfOneSandboxRunAfterEachOtherAndOneThatHangsTakesOnlyItself) {
  std::vector<SandboxResult> results =
      preview::runFleet(setup_, {"machine one", "machine two", "hang", "machine four"}, {}, 1, 5, nullptr);
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[2].error, "no result after 5 seconds; the run was stopped");
  for (size_t i : {0, 1, 3}) {
    ASSERT_EQ(results[i].error, "") << i;
    nlohmann::json seen = nlohmann::json::parse(results[i].resultsText);
    EXPECT_EQ(seen["machine"],
              std::vector<std::string>({"machine one", "machine two", "", "machine four"})[i]);
    EXPECT_EQ(seen["left"], "") << i;
    EXPECT_EQ(seen["package"], "7A10bc.bin BuildVersion.txt nicflash vtrflsh2 ") << i;
  }
}

TEST_F(PreviewFleet, ProgramThatCannotBeOpenedIsTheHostsError) {
  setup_.nicflash = dir_.path() + "/missing";
  std::vector<SandboxResult> results = preview::runFleet(setup_, {"machine"}, {}, 1, 60, nullptr);
  EXPECT_NE(results[0].error.find("/missing: No such file or directory"), std::string::npos)
      << results[0].error;
}

}  // namespace
