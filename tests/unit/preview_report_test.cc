// Judging the simulated runs' results files, and the console and JSON reports.
#include "preview/report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using preview::HostPreview;
using preview::HostSource;
using preview::PackageFacts;
using preview::SandboxResult;

HostSource source(const std::string& host) {
  HostSource s;
  s.host = host;
  s.inventory.host = host;
  s.inventory.resultsFile = "/fleet/" + host + "/korvfwup001.json";
  return s;
}

SandboxResult run(const std::string& adapters, const std::string& buildVersion = "\"7.14a.1.2b\"",
                  int exitStatus = 0, const std::string& outcome = "success") {
  SandboxResult r;
  r.exitStatus = exitStatus;
  r.resultsText = R"J({"schema": "nicflash.results/1", "mode": "update", "build_version": )J" + buildVersion +
                  R"J(, "exit_status": )J" + std::to_string(exitStatus) + R"J(, "outcome": ")J" + outcome +
                  R"J(", "adapters": [)J" + adapters + "]}";
  return r;
}

std::string image(const std::string& type, const std::string& file, const std::string& result,
                  const std::string& code = "0") {
  return R"J({"type": ")J" + type + R"J(", "file": ")J" + file + R"J(", "forced": )J" +
         (type == "mfw1" || type == "ib" ? "true" : "false") + R"J(, "result": ")J" + result +
         R"J(", "tool_exit_code": )J" + code + "}";
}

std::string adapter(
    const std::string& mac, const std::string& update, const std::string& extra = "",
    const std::string& pci = R"J({"vendor": "1d2a", "device": "7a10", "subsystem_vendor": "1d2a",
                    "subsystem": "0000", "bus": 3, "device_number": 0, "function": 0})J") {
  // An adapter the library does not report has no driver either.
  std::string driver = pci == "null" ? "null" : "\"1.6.5\"";
  return R"J({"mac": ")J" + mac + R"J(", "device_id": "7A10", "model": "3810", "driver_version": )J" +
         driver + R"J(, "up": true, "pci": )J" + pci + R"J(, "firmware": {"bc": "7.12.3"}, "update": )J" +
         update + extra + "}";
}

std::string eligible(const std::string& images, const std::string& crc = "not-run") {
  return R"J({"eligibility": "eligible", "images": [)J" + images + R"J(], "crc_check": ")J" + crc + "\"}";
}

PackageFacts package(bool hasTool = true) {
  PackageFacts p;
  p.directory = "/srv/pkg";
  p.buildVersion = "7.14a.1.2b";
  p.hasTool = hasTool;
  p.nicflash = "/srv/pkg/nicflash";
  p.mode = "update";
  return p;
}

// One host of each kind: ready, one lacking an image file, one whose adapters are not
// eligible, one whose build version cannot be read, one without the flash tool, and one
// whose run left no results file.
std::vector<HostPreview> fleet() {
  std::vector<HostPreview> hosts;
  hosts.push_back(preview::hostPreview(
      source("web1"), "",
      run(adapter("001018A1B2C0", eligible(image("bc", "7A10bc.bin", "updated") + ", " +
                                           image("mfw1", "7A10mfw1.bin", "updated-reboot-needed", "95"))) +
          ", " + adapter("001018A1B2C1", R"J({"skipped_same_bus": true})J")),
      package()));
  hosts.push_back(preview::hostPreview(
      source("web2"), "serdes",
      run(adapter("0010183818A0",
                  eligible(image("bc", "38Sbc.bin", "file-missing", "null") + ", " +
                               image("ib", "38Sib.bin", "failed", "2") + ", " +
                               image("ncsi", "38Sncsi.bin", "skipped-by-marker", "null"),
                           "passed")),
          "\"7.14a.1.2b\"", 1, "failed"),
      package()));
  hosts.push_back(preview::hostPreview(
      source("web3"), "",
      run(adapter("001018A1B2C2",
                  R"J({"eligibility": "downlevel-driver", "images": [], "crc_check": "downlevel-driver"})J") +
              ", " +
              adapter("001018C0FFEE",
                      R"J({"eligibility": "adapter-down", "images": [], "crc_check": "adapter-down"})J", "",
                      "null") +
              ", " + adapter("001018C0FFEF", R"J({"eligibility": "firmware-corrupted", "images": []})J"),
          "\"7.14a.1.2b\"", 172, "adapter-state"),
      package()));
  hosts.push_back(
      preview::hostPreview(source("web4"), "",
                           run(adapter("001018A1B2C3", R"J({"eligibility": "eligible", "images": []})J",
                                       R"J(, "ended_early": true)J") +
                                   ", " + adapter("001018A1B2C4", "null"),
                               "null"),
                           package()));
  hosts.push_back(
      preview::hostPreview(source("web5"), "", run("", "null", 171, "no-adapter"), package(false)));
  SandboxResult crashed;
  crashed.exitStatus = 134;
  crashed.stderrTail = "first\nnicflash: out of memory\n";
  hosts.push_back(preview::hostPreview(source("web6"), "", crashed, package()));
  return hosts;
}

TEST(PreviewReport, JudgesEachHostFromItsRunsResults) {
  std::vector<HostPreview> hosts = fleet();
  using preview::HostStatus;
  const HostStatus kStatus[] = {HostStatus::kReady,        HostStatus::kMissingFiles,
                                HostStatus::kWouldFail,    HostStatus::kMissingFiles,
                                HostStatus::kMissingFiles, HostStatus::kNotPreviewed};
  for (size_t i = 0; i < hosts.size(); ++i)
    EXPECT_EQ(preview::hostStatus(hosts[i]), kStatus[i]) << hosts[i].host;

  EXPECT_EQ(hosts[0].adapters[0].images[1].status, "would-be-offered");
  EXPECT_EQ(hosts[0].adapters[0].images[1].toolExitCode, 95);
  EXPECT_EQ(hosts[0].adapters[1].state, "skipped-same-bus");
  EXPECT_EQ(hosts[1].missingFiles, std::vector<std::string>{"38Sbc.bin"});
  EXPECT_EQ(hosts[1].adapters[0].crcCheck, "passed");
  EXPECT_EQ(hosts[3].missingFiles, std::vector<std::string>{"BuildVersion.txt"});
  EXPECT_TRUE(hosts[3].writesNothing);
  EXPECT_TRUE(hosts[3].adapters[0].stopsRun);
  EXPECT_EQ(hosts[3].adapters[1].state, "not-reached");
  EXPECT_EQ(hosts[4].missingFiles, std::vector<std::string>{"vtrflsh2"});
  EXPECT_EQ(hosts[5].error,
            "the run left no results file; nicflash ended with exit status 134: nicflash: out of memory");

  EXPECT_FALSE(preview::everyFilePresent(hosts));
  EXPECT_TRUE(preview::everyFilePresent({hosts[0], hosts[2]}));  // failing adapters need no file
  EXPECT_FALSE(preview::everyFilePresent({hosts[0], hosts[5]}));
}

TEST(PreviewReport, ConsoleTableShowsEveryAdapterAndImage) {
  EXPECT_EQ(
      preview::consoleReport(package(), fleet()),
      "Preview of the package /srv/pkg (build 7.14a.1.2b), mode update, 6 hosts.\n"
      "The simulated flash tool reads no image: a file is offered to it, not written.\n"
      "\n"
      "HOST              ADAPTER       IMAGE  FILE              STATUS\n"
      "web1              001018A1B2C0  bc     7A10bc.bin        would be offered to the flash tool\n"
      "web1              001018A1B2C0  mfw1   7A10mfw1.bin      would be offered to the flash tool, forced "
      "(-F)\n"
      "web1              001018A1B2C1  -      -                 "
      "skipped: its PCI bus is done through an earlier function\n"
      "web2 (if SerDes)  0010183818A0  bc     38Sbc.bin         missing from the package\n"
      "web2 (if SerDes)  0010183818A0  ib     38Sib.bin         refused by the simulated flash tool (exit "
      "2)\n"
      "web2 (if SerDes)  0010183818A0  ncsi   38Sncsi.bin       skipped: the skip marker file is present\n"
      "web3              001018A1B2C2  -      -                 "
      "not eligible: downlevel driver 1.6.5 (minimum 1.6.6b)\n"
      "web3              001018C0FFEE  -      -                 "
      "not eligible: the adapter is down (no driver); the management library does not report it\n"
      "web3              001018C0FFEF  -      -                 "
      "not eligible: firmware corrupted (no bootcode, no management firmware)\n"
      "web4              001018A1B2C3  -      BuildVersion.txt  "
      "missing or unreadable: the run would stop here and write no image\n"
      "web4              001018A1B2C4  -      -                 not reached: the run stops before this "
      "adapter\n"
      "web5              -             -      vtrflsh2          "
      "missing from the package: the run would find no adapter\n"
      "web6              -             -      -                 not previewed: the run left no results file; "
      "nicflash ended with exit status 134: nicflash: out of memory\n"
      "\n"
      "Hosts: 1 ready, 1 would fail, 3 lacking files, 1 not previewed.\n"
      "  web2 (if SerDes): the run would end with exit status 1 (failed); the package lacks 38Sbc.bin\n"
      "  web3: the run would end with exit status 172 (adapter-state)\n"
      "  web4: the run would end with exit status 0 (success) without writing any image; "
      "the package lacks BuildVersion.txt\n"
      "  web5: the run would end with exit status 171 (no-adapter); the package lacks vtrflsh2\n"
      "  web6: not previewed\n"
      "Files the package lacks:\n"
      "  38Sbc.bin (web2)\n"
      "  BuildVersion.txt (web4)\n"
      "  vtrflsh2 (web5)\n");
}

TEST(PreviewReport, JsonReportHoldsTheSameContent) {
  nlohmann::json doc = nlohmann::json::parse(preview::jsonReport(package(), fleet()));
  EXPECT_EQ(doc["schema"], "nicflash.preview/1");
  EXPECT_EQ(doc["every_file_present"], false);
  ASSERT_EQ(doc["hosts"].size(), 6u);
  const nlohmann::json& web1 = doc["hosts"][0];
  EXPECT_EQ(web1["status"], "ready");
  EXPECT_EQ(web1["variant"], nullptr);
  EXPECT_EQ(web1["results_file"], "/fleet/web1/korvfwup001.json");
  EXPECT_EQ(web1["run"]["exit_status"], 0);
  EXPECT_EQ(web1["adapters"][0]["images"][1],
            nlohmann::json::parse(R"J({"type": "mfw1", "file": "7A10mfw1.bin", "forced": true,
                                       "status": "would-be-offered", "tool_exit_code": 95})J"));
  EXPECT_EQ(doc["hosts"][1]["variant"], "serdes");
  EXPECT_EQ(doc["hosts"][2]["adapters"][1]["library_reported"], false);
  EXPECT_EQ(doc["hosts"][2]["adapters"][1]["state"], "adapter-down");
  EXPECT_EQ(doc["hosts"][3]["run"]["writes_nothing"], true);
  EXPECT_EQ(doc["hosts"][5]["run"], nullptr);
  EXPECT_EQ(doc["missing_files"], nlohmann::json::parse(R"J([{"file": "38Sbc.bin", "hosts": ["web2"]},
      {"file": "BuildVersion.txt", "hosts": ["web4"]}, {"file": "vtrflsh2", "hosts": ["web5"]}])J"));
  EXPECT_EQ(doc["summary"], nlohmann::json::parse(R"J({"hosts": 6, "ready": 1, "would_fail": 1,
      "missing_files": 3, "not_previewed": 1})J"));
}

// A results file of another shape is this host's error, never a ready host.
TEST(PreviewReport, UnreadableRunResultsMakeTheHostAnError) {
  const char* kBroken[] = {
      "{",
      R"J({"schema": "nicflash.results/1", "adapters": []})J",
      R"J({"schema": "nicflash.results/1", "exit_status": 0, "adapters": [{"mac": "001018A1B2C0",
          "update": {"images": []}}]})J",
      R"J({"schema": "nicflash.results/1", "exit_status": 0, "adapters": [{"mac": "001018A1B2C0",
          "update": {"eligibility": "eligible", "images": [{"type": "bc"}]}}]})J",
  };
  for (const char* text : kBroken) {
    SandboxResult r;
    r.exitStatus = 0;
    r.resultsText = text;
    HostPreview h = preview::hostPreview(source("web1"), "", r, package());
    EXPECT_EQ(preview::hostStatus(h), preview::HostStatus::kNotPreviewed) << text;
    EXPECT_NE(h.error.find("the run's results file cannot be read"), std::string::npos) << h.error;
  }
}

}  // namespace
