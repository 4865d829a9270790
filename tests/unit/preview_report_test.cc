// Judging the simulated runs' results files, and the console and JSON reports.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "preview/console_report.h"
#include "preview/host_lists.h"
#include "preview/host_preview.h"
#include "preview/json_report.h"
#include "preview/version_report_age.h"

namespace {

using preview::HostPreview;
using preview::HostSource;
using preview::PackageFacts;
using preview::SandboxResult;

// Composes results files as JSON text, judges them with hostPreview, and checks what hostStatus,
// consoleReport, hostList and jsonReport make of the outcome. The helpers nest: image texts go
// into eligible, that into adapter, that into run, whose SandboxResult goes to hostPreview with a
// source and the package facts. Most tests start from the six hosts of fleet() and address them by
// index, so a change to its order or content reaches the expected texts of several tests.
HostSource source(const std::string& host) {
  HostSource s;
  s.host = host;
  s.inventory.host = host;
  s.inventory.resultsFile = "/fleet/" + host + "/korvfwup001.json";
  return s;
}

// The adapters and buildVersion arguments are pasted in as raw JSON, so a version string has to
// bring its own quotes and "null" stands for an unreadable one. The exit status goes into both the
// struct and the text, which keeps the process and its results file in agreement.
SandboxResult run(const std::string& adapters, const std::string& buildVersion = "\"7.14a.1.2b\"",
                  int exitStatus = 0, const std::string& outcome = "success") {
  SandboxResult r;
  r.exitStatus = exitStatus;
  r.resultsText = R"J({"schema": "nicflash.results/1", "mode": "update", "build_version": )J" + buildVersion +
                  R"J(, "exit_status": )J" + std::to_string(exitStatus) + R"J(, "outcome": ")J" + outcome +
                  R"J(", "adapters": [)J" + adapters + "]}";
  return r;
}

// The code is raw JSON as well: "null" is passed for images the tool was never started on. Only
// mfw1 and ib are marked as forced, which is where the "(-F)" in the console table comes from.
std::string image(const std::string& type, const std::string& file, const std::string& result,
                  const std::string& code = "0") {
  return R"J({"type": ")J" + type + R"J(", "file": ")J" + file + R"J(", "forced": )J" +
         (type == "mfw1" || type == "ib" ? "true" : "false") + R"J(, "result": ")J" + result +
         R"J(", "tool_exit_code": )J" + code + "}";
}

// The update argument is a complete JSON value, "null" for an adapter the run never reached. The
// extra text lands right after it and so has to begin with its own comma. Device ID and model are
// the same for every adapter, which is why the grouped view shows 3810 throughout.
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
  // Exit code 95 comes with "updated-reboot-needed" and still counts as accepted, so this host is
  // ready. Its second adapter has no eligibility at all, only the same-bus mark.
  hosts.push_back(preview::hostPreview(
      source("web1"), "",
      run(adapter("001018A1B2C0", eligible(image("bc", "7A10bc.bin", "updated") + ", " +
                                           image("mfw1", "7A10mfw1.bin", "updated-reboot-needed", "95"))) +
          ", " + adapter("001018A1B2C1", R"J({"skipped_same_bus": true})J")),
      package()));
  // Three images that were not written for three reasons: no file, a refusal with exit code 2, and
  // a skip marker. Only the first may end up among the missing files.
  hosts.push_back(preview::hostPreview(
      source("web2"), "serdes",
      run(adapter("0010183818A0", eligible(image("bc", "38Sbc.bin", "file-missing", "null") + ", " +
                                               image("ib", "38Sib.bin", "failed", "2") + ", " +
                                               image("ncsi", "38Sncsi.bin", "skipped-by-marker", "null"),
                                           "passed")),
          "\"7.14a.1.2b\"", 1, "failed"),
      package()));
  // The second adapter's null pci is what later makes it "not reported" by the library, and the
  // third has no crc_check, so that key must be optional.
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
  // The run ends with status 0 although the first adapter stopped it early and the second was
  // never reached, so the exit status alone would make this host look ready.
  hosts.push_back(
      preview::hostPreview(source("web4"), "",
                           run(adapter("001018A1B2C3", R"J({"eligibility": "eligible", "images": []})J",
                                       R"J(, "ended_early": true)J") +
                                   ", " + adapter("001018A1B2C4", "null"),
                               "null"),
                           package()));
  // The build version is null here too, but with the flash tool absent the host is expected to
  // list only vtrflsh2 as missing.
  hosts.push_back(
      preview::hostPreview(source("web5"), "", run("", "null", 171, "no-adapter"), package(false)));
  // With no results text set, the error has to be made from the exit status and the last line of
  // the error output; "first" must not appear in it.
  SandboxResult crashed;
  crashed.exitStatus = 134;
  crashed.stderrTail = "first\nnicflash: out of memory\n";
  hosts.push_back(preview::hostPreview(source("web6"), "", crashed, package()));
  return hosts;
}

TEST(PreviewReport, JudgesEachHostFromItsRunsResults) {
  std::vector<HostPreview> hosts = fleet();
  using preview::HostStatus;
  // The entries follow the order of fleet(). Missing files outrank a failing run: web2 ends with
  // status 1 and web4 with 0, and both are kMissingFiles.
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
  // A host that was not previewed also makes the answer false, since nothing is known about the
  // files it needs.
  EXPECT_FALSE(preview::everyFilePresent({hosts[0], hosts[5]}));
}

TEST(PreviewReport, ConsoleTableShowsEveryAdapterAndImage) {
  // The false selects the table view. Its columns are as wide as their longest cell plus two
  // spaces, for example 16 + 2 for "web2 (if SerDes)", so new hosts or files in fleet() can shift
  // the expected rows. Below the table, each host that is not ready gets a line with its reason.
  EXPECT_EQ(
      preview::consoleReport(package(), fleet(), false),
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
      "  web3: would end with exit status 172: 001018A1B2C2 downlevel driver 1.6.5 (minimum 1.6.6b); "
      "001018C0FFEE the adapter is down (no driver); the management library does not report it; "
      "001018C0FFEF firmware corrupted (no bootcode, no management firmware)\n"
      "  web4: the run would end with exit status 0 (success) without writing any image; "
      "the package lacks BuildVersion.txt\n"
      "  web5: the run would end with exit status 171 (no-adapter); the package lacks vtrflsh2\n"
      "  web6: not previewed: the run left no results file; nicflash ended with exit status 134: "
      "nicflash: out of memory\n"
      "Files the package lacks:\n"
      "  38Sbc.bin (web2)\n"
      "  BuildVersion.txt (web4)\n"
      "  vtrflsh2 (web5)\n");
}

// Hosts of one plan on one line, names compressed where they share a stem and a width.
TEST(PreviewReport, GroupedViewPutsHostsOfOnePlanOnOneLine) {
  std::vector<HostPreview> judged = fleet();
  std::vector<HostPreview> hosts;
  // The names web01 to web10 share the stem "web" and two digits, so they fold into
  // web[01-03,05,10]. web7 has the same stem but one digit and stays on its own, as do db1 and
  // mail-a.
  const char* kSameAsWeb1[] = {"web01", "web02", "web03", "web05", "web10", "web7", "db1", "mail-a"};
  for (const char* name : kSameAsWeb1) {
    // The copies differ in host name only, so all eight have to land in one group.
    hosts.push_back(judged[0]);
    hosts.back().host = name;
  }
  hosts.push_back(judged[2]);
  hosts.push_back(judged[5]);
  std::string out = preview::consoleReport(package(), hosts, true);
  // The groups lie between the first and second blank lines. Adding 2 steps over the first one,
  // and the + 1 below keeps the newline that ends the last group line.
  std::string groups = out.substr(out.find("\n\n") + 2);
  groups = groups.substr(0, groups.find("\n\n") + 1);
  // Group lines leave out MAC addresses and the driver version, so hosts that differ only in those
  // can share a line.
  EXPECT_EQ(
      groups,
      "8 hosts db1, mail-a, web[01-03,05,10], web7: exit status 0: 3810 bc 7A10bc.bin, mfw1 7A10mfw1.bin "
      "forced; 3810 skipped: its PCI bus is done through an earlier function\n"
      "1 host web3: exit status 172: 3810 not eligible: downlevel driver; 3810 not eligible: the adapter is "
      "down (no driver); 3810 not eligible: firmware corrupted (no bootcode, no management firmware)\n"
      "1 host web6: not previewed\n");
  EXPECT_NE(out.find("Hosts: 8 ready, 1 would fail, 0 lacking files, 1 not previewed.\n"), std::string::npos);
}

TEST(PreviewReport, HostListsSplitReadyFromEveryOtherHost) {
  std::vector<HostPreview> hosts = fleet();
  HostPreview copper = hosts[1];  // web2 ready as copper, lacking files as SerDes
  copper.variant = "copper";
  copper.missingFiles.clear();
  copper.runExitStatus = 0;
  hosts.push_back(copper);
  HostPreview twoLines = hosts[0];
  // The list has one host per line, so a raw newline would turn this name into two hosts. It is
  // written as "web8?web9" and goes to the list of other hosts, although the preview is a copy of
  // the ready web1.
  twoLines.host = "web8\nweb9";
  hosts.push_back(twoLines);
  EXPECT_EQ(preview::hostList(hosts, true), "web1\n");
  // web2 has two previews here, one lacking files, and appears once on this side and not among the
  // ready hosts.
  EXPECT_EQ(preview::hostList(hosts, false), "web2\nweb3\nweb4\nweb5\nweb6\nweb8?web9\n");
  EXPECT_EQ(preview::hostList({}, true), "");
}

TEST(PreviewReport, AgesOfVersionReports) {
  time_t now = 1766102400;  // 2025-12-19T00:00:00Z
  EXPECT_EQ(preview::reportAge("2025-12-18T23:59:00Z", now), 60);
  // Ten days of 86400 seconds make 864000.
  EXPECT_EQ(preview::reportAge("2025-12-09T00:00:00Z", now), 864000);
  EXPECT_EQ(preview::reportAge("2025-12-19T00:00:01Z", now), std::nullopt);  // in the future
  // The timestamp must be complete, end in Z and have nothing after it; anything else gives no age
  // instead of a wrong one.
  for (const char* bad : {"", "2025-12-18", "2025-12-18T23:59:00", "2025-12-18T23:59:00Z junk"})
    EXPECT_EQ(preview::reportAge(bad, now), std::nullopt) << bad;
  // The text shows the two largest units and keeps a zero: 725 is 12 * 60 + 5, and 878400 is 10 *
  // 86400 + 4 * 3600. Below a minute there are only seconds.
  const std::pair<long long, const char*> kAges[] = {
      {40, "40s"}, {725, "12m 5s"}, {18000, "5h 0m"}, {878400, "10d 4h"}};
  for (const auto& [seconds, text] : kAges) EXPECT_EQ(preview::ageText(seconds), text);
}

TEST(PreviewReport, JsonReportHoldsTheSameContent) {
  std::vector<HostPreview> hosts = fleet();
  hosts[0].finished = "1970-01-01T00:00:00Z";
  // The report is generated at second 30, so web1, finished at second 0, is 30 seconds old, while
  // this one would be at -30 and gets null.
  hosts[1].finished = "1970-01-01T00:01:00Z";  // after the report: no age
  PackageFacts facts = package();
  facts.generated = 30;
  std::string text = preview::jsonReport(facts, hosts);
  // Compared as text because parsing loses the order of the keys. The 106 characters are 100 fixed
  // ones plus a six-character NICFLASH_VERSION, so a version of another length needs another
  // count.
  EXPECT_EQ(text.substr(0, 106),
            "{\n  \"schema\": \"nicflash.preview/1\",\n  \"generated\": \"1970-01-01T00:00:30Z\",\n"
            "  \"preview_version\": \"" NICFLASH_VERSION "\",\n");
  nlohmann::json doc = nlohmann::json::parse(text);
  EXPECT_EQ(doc["hosts"][0]["finished"], "1970-01-01T00:00:00Z");
  EXPECT_EQ(doc["hosts"][0]["age_seconds"], 30);
  EXPECT_EQ(doc["hosts"][1]["age_seconds"], nullptr);
  EXPECT_EQ(doc["hosts"][2]["finished"], nullptr);
  EXPECT_EQ(doc["hosts"][2]["age_seconds"], nullptr);
  EXPECT_EQ(doc["schema"], "nicflash.preview/1");
  EXPECT_EQ(doc["every_file_present"], false);
  ASSERT_EQ(doc["hosts"].size(), 6u);
  const nlohmann::json& web1 = doc["hosts"][0];
  EXPECT_EQ(web1["status"], "ready");
  // An empty variant is written as null, not as an empty string.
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
  // Without a results file there is no run to describe, so the whole object is null.
  EXPECT_EQ(doc["hosts"][5]["run"], nullptr);
  EXPECT_EQ(doc["missing_files"], nlohmann::json::parse(R"J([{"file": "38Sbc.bin", "hosts": ["web2"]},
      {"file": "BuildVersion.txt", "hosts": ["web4"]}, {"file": "vtrflsh2", "hosts": ["web5"]}])J"));
  // The four status counts add up to the number of hosts, 1 + 1 + 3 + 1 = 6.
  EXPECT_EQ(doc["summary"], nlohmann::json::parse(R"J({"hosts": 6, "ready": 1, "would_fail": 1,
      "missing_files": 3, "not_previewed": 1})J"));
}

// A results file of another shape is this host's error, never a ready host.
TEST(PreviewReport, UnreadableRunResultsMakeTheHostAnError) {
  // The run's package may have shaped its results file: nothing of it is trusted.
  const std::string deep = std::string(64, '[') + std::string(64, ']');
  const struct {
    std::string text;
    const char* reason;
  } kBroken[] = {
      {"{", "not a JSON object"},
      {R"J({"schema": "nicflash.results/1", "adapters": []})J", "no \"exit_status\""},
      {R"J({"schema": "nicflash.results/1", "exit_status": 0, "adapters": [{"mac": "001018A1B2C0",
          "update": {"images": []}}]})J",
       "an adapter's update without \"eligibility\""},
      {R"J({"schema": "nicflash.results/1", "exit_status": 0, "adapters": [{"mac": "001018A1B2C0",
          "update": {"eligibility": "eligible", "images": [{"type": "bc"}]}}]})J",
       "an image without \"type\", \"file\" or \"result\""},
      {R"J({"schema": "nicflash.results/1", "exit_status": 0, "adapters": [], "x": )J" + deep + "}",
       "nested deeper than 64 levels"},
      {R"J({"schema": "nicflash.results/1", "exit_status": 0, "exit_status": 1, "adapters": []})J",
       "holds \"exit_status\" twice in one object"},
      // The top object's faults come first, wherever the adapters stand.
      {R"J({"adapters": [{"update": 1}], "schema": "nicflash.results/1"})J", "no \"exit_status\""},
      {R"J({"adapters": [{"update": 1}], "schema": "nicflash.results/1", "exit_status": 0})J",
       "an adapter without \"mac\""},
  };
  for (const auto& c : kBroken) {
    SandboxResult r;
    r.exitStatus = 0;
    r.resultsText = c.text;
    HostPreview h = preview::hostPreview(source("web1"), "", r, package());
    EXPECT_EQ(preview::hostStatus(h), preview::HostStatus::kNotPreviewed) << c.text;
    EXPECT_EQ(h.error, std::string("the run's results file cannot be read: ") + c.reason) << c.text;
    EXPECT_TRUE(h.adapters.empty()) << c.text;
  }
}

// The run found the image swapped after the package's verification and wrote nothing of it.
TEST(PreviewReport, AnImageChangedAfterVerificationFailsItsHost) {
  const HostPreview host = preview::hostPreview(
      source("web7"), "",
      run(adapter("001018A1B2C0", eligible(image("bc", "7A10bc.bin", "changed-after-verification", "null"))),
          "\"7.14a.1.2b\"", 1, "failed"),
      package());
  EXPECT_EQ(host.adapters[0].images[0].status, "changed-after-verification");
  EXPECT_EQ(preview::hostStatus(host), preview::HostStatus::kWouldFail);
  const std::string report = preview::consoleReport(package(), {host}, false);
  EXPECT_NE(report.find("  bc     7A10bc.bin  changed after verification\n"), std::string::npos) << report;
  EXPECT_NE(report.find("001018A1B2C0 bc changed after verification"), std::string::npos) << report;
}

}  // namespace
