// Version reports' results files read as host inventories, and hosts found in fetched
// directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "preview/inventory.h"
#include "test_support.h"

namespace {

using preview::collectHosts;
using preview::HostInventory;
using preview::HostSource;
using preview::parseVersionReport;
using testsupport::ScopedTestDir;
using testsupport::writeFile;

// A version report of three adapters: one the library reported, one that is down, and
// one the library did not report.
std::string versionReport(const std::string& finished = "2026-12-18T10:00:01Z") {
  // The tests cut pieces out of this text by exact match, so a changed space or quote here breaks
  // their rows. The raw string is closed and reopened to splice the finished time in. The adapters
  // differ on purpose: the second has null fields and an empty firmware object, the third a null
  // pci and a MAC with a lower-case letter.
  return R"J({"schema": "nicflash.results/1", "tool": "nicflash", "version": "1.0.64", "arguments": ["-v"],
  "mode": "version-report", "mode_number": 2, "started": "2026-12-18T10:00:00Z", "finished": ")J" +
         finished + R"J(",
  "package_directory": "/var/tmp/nicflash-package", "log": "/var/log/Veskor_Support/korvfwup.log",
  "build_version": null, "exit_status": 0, "outcome": "success", "reboot_required": false,
  "adapters": [
    {"mac": "001018A1B2C0", "device_id": "7A10", "model": "3810", "driver_version": "1.7.4 k6", "up": true,
     "pci": {"vendor": "1d2a", "device": "7a10", "subsystem_vendor": "1e77", "subsystem": "0a53",
             "bus": 3, "device_number": 0, "function": 1},
     "firmware": {"bc": "7.12.3", "mfw": "7.12.0", "mba": "17.4.2"}},
    {"mac": "001018C0FFEE", "device_id": "7A20", "model": null, "driver_version": null, "up": false,
     "pci": {"vendor": "1d2a", "device": "7a20", "subsystem_vendor": "1d2a", "subsystem": "0000",
             "bus": 5, "device_number": 0, "function": 0},
     "firmware": {}},
    {"mac": "0010185e0001", "device_id": "7A21", "model": "3821", "driver_version": null, "up": false,
     "pci": null, "firmware": {"bc": "7.13.2"}}],
  "operations": []})J";
}

TEST(PreviewInventory, ReadsEveryAdapterOfAVersionReport) {
  HostInventory inv;
  std::string err;
  ASSERT_TRUE(parseVersionReport(versionReport(), &inv, &err)) << err;
  EXPECT_EQ(inv.outcome, "success");
  EXPECT_EQ(inv.finished, "2026-12-18T10:00:01Z");
  // The checks below index adapters 0 to 2, so a wrong count has to end the test here.
  ASSERT_EQ(inv.adapters.size(), 3u);

  const preview::InventoryAdapter& a = inv.adapters[0];
  EXPECT_EQ(a.mac, "001018A1B2C0");
  EXPECT_EQ(a.deviceId, "7A10");
  EXPECT_EQ(a.model, "3810");
  EXPECT_EQ(a.driverVersion, "1.7.4 k6");
  ASSERT_TRUE(a.pci.has_value());
  // PCI IDs stand in the report as strings of hex digits and come out as numbers: "1d2a" becomes
  // 0x1D2A and "0a53" becomes 0x0A53. Bus, device number and function are plain JSON numbers
  // there.
  EXPECT_EQ(a.pci->vendor, 0x1D2Au);
  EXPECT_EQ(a.pci->device, 0x7A10u);
  EXPECT_EQ(a.pci->subsystemVendor, 0x1E77u);
  EXPECT_EQ(a.pci->subsystem, 0x0A53u);
  EXPECT_EQ(a.pci->bus, 3u);
  EXPECT_EQ(a.pci->deviceNumber, 0u);
  EXPECT_EQ(a.pci->function, 1u);
  using Firmware = std::vector<std::pair<std::string, std::string>>;
  // The report lists bc, mfw, mba, but the versions are expected sorted by name, so mba stands
  // before mfw.
  EXPECT_EQ(a.firmware, (Firmware{{"bc", "7.12.3"}, {"mba", "17.4.2"}, {"mfw", "7.12.0"}}));
  // Nothing in the report speaks of serdes, and that leaves the field empty rather than failing
  // the parse.
  EXPECT_FALSE(a.serdes.has_value());

  // A JSON null is read as an empty optional, not as an empty string or an error.
  EXPECT_FALSE(inv.adapters[1].model.has_value());
  EXPECT_FALSE(inv.adapters[1].driverVersion.has_value());
  EXPECT_TRUE(inv.adapters[1].pci.has_value());
  EXPECT_TRUE(inv.adapters[1].firmware.empty());

  // The MAC keeps the letter case of the report; it is not folded to upper case.
  EXPECT_EQ(inv.adapters[2].mac, "0010185e0001");
  EXPECT_FALSE(inv.adapters[2].pci.has_value());
}

// Each row replaces one piece of a good report; the reason must name what is wrong.
TEST(PreviewInventory, RejectsWhatIsNotAVersionReportOrCannotBeAnAdapter) {
  // The piece in from must occur in the text of versionReport(), and its first occurrence is the
  // one replaced. The reason need only be a part of the error message.
  struct Case {
    std::string from, to, reason;
  };
  // Messages number adapters from 1, so a row that edits "7A20" expects adapter 2. The nesting row
  // also lands in adapter 2, the first with "up": false: top object, adapters array and adapter
  // object are levels 1 to 3, and 62 arrays inside them reach level 65, one past the limit. In
  // these raw strings \n stays a JSON escape, so the JSON is valid and the parsed value holds a
  // line break.
  const Case kCases[] = {
      {R"J("nicflash.results/1")J", R"J("nicflash.results/2")J", "not a nicflash results file"},
      {R"J("mode": "version-report")J", R"J("mode": "forced-update")J",
       "the results of a run of mode forced-update"},
      {R"J("outcome": "success")J", R"J("outcome": 0)J", "no \"outcome\""},
      {R"J("adapters": [)J", R"J("adapters": {"x": [)J", "not a JSON object"},
      {R"J("mac": "001018A1B2C0")J", R"J("mac": "0010 18A1B2C0")J", "adapter 1 has no MAC address"},
      {R"J("mac": "001018A1B2C0")J", R"J("mac": "000000000000")J", "adapter 1 has no MAC address"},
      {R"J("mac": "001018A1B2C0")J", R"J("mac": "001018A1B2C0123")J", "adapter 1 has no MAC address"},
      {R"J("device_id": "7A20")J", R"J("device_id": "7A 20")J", "adapter 2 has no device ID"},
      {R"J("device_id": "7A20")J", R"J("device_id": "7A20\nimage")J", "adapter 2 has no device ID"},
      {R"J("bc": "7.12.3")J", R"J("bc": "7.12.3\nlibrary no")J", "adapter 1 has a firmware version \"bc\""},
      {R"J("bc": "7.13.2")J", R"J("bc": "")J", "adapter 3 has a firmware version \"bc\""},
      {R"J("bus": 5,)J", R"J("bus": -5,)J", "adapter 2 has a \"pci\" object"},
      {R"J("subsystem": "0000")J", R"J("subsystem": "00x0")J", "adapter 2 has a \"pci\" object"},
      {R"J("driver_version": "1.7.4 k6")J", R"J("driver_version": 174)J",
       "adapter 1 has a \"driver_version\""},
      {R"J("firmware": {}})J", R"J("firmware": ["7.1"]})J", "adapter 2 has a \"firmware\""},
      // What no reader of a file from another host trusts; the top object is level 1.
      {R"J("up": false,)J", R"J("up": )J" + std::string(62, '[') + std::string(62, ']') + ",",
       "nested deeper than 64 levels"},
      {R"J("mode": "version-report")J", R"J("mode": "version-report", "mode": "update")J",
       "holds \"mode\" twice in one object"},
      {R"J("bc": "7.13.2")J", R"J("bc": "7.13.2", "bc": "7.14.0")J", "holds \"bc\" twice in one object"},
  };
  for (const Case& c : kCases) {
    // Every row starts from a fresh good report, so the replaced piece is its only fault.
    std::string text = versionReport();
    size_t at = text.find(c.from);
    // A row whose piece no longer occurs would test nothing, and replace() would throw on npos.
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, c.from.size(), c.to);
    HostInventory inv;
    std::string err;
    EXPECT_FALSE(parseVersionReport(text, &inv, &err)) << c.to;
    EXPECT_NE(err.find(c.reason), std::string::npos) << c.to << ": " << err;
  }
  HostInventory inv;
  std::string err;
  EXPECT_FALSE(parseVersionReport("korvfwup.log", &inv, &err));
  EXPECT_EQ(err, "not a JSON object");
  // The top object's faults come first, wherever the adapters stand.
  const std::string top =
      R"J("schema": "nicflash.results/1", "mode": "version-report", "outcome": "success")J";
  // This object lacks its schema and has a bad adapter too; the error has to name the schema.
  EXPECT_FALSE(parseVersionReport(R"J({"adapters": [1], "mode": "version-report"})J", &inv, &err));
  EXPECT_NE(err.find("not a nicflash results file"), std::string::npos) << err;
  // With top spliced in behind the same array, the top object has no fault left, so the adapter's
  // own is reported.
  EXPECT_FALSE(parseVersionReport(R"J({"adapters": [1], )J" + top + "}", &inv, &err));
  EXPECT_EQ(err, "adapter 1 is not an object");
}

// The fetched layout <dir>/<host>/..., results files named on their own, and a host
// directory given directly.
TEST(PreviewInventory, FindsEachHostsNewestVersionReport) {
  ScopedTestDir dir;
  namespace fs = std::filesystem;
  fs::create_directories("fleet/web1");
  fs::create_directories("fleet/web2/var/log/Veskor_Support");
  fs::create_directories("fleet/web3");
  fs::create_directories("fleet/.cache");
  fs::create_directories("single/db9");
  writeFile("fleet/web1/korvfwup001.json", versionReport("2026-12-18T10:00:01Z"));
  writeFile("fleet/web1/korvfwup002.json", versionReport("2026-12-19T08:00:00Z"));
  // An update run's results beside them are no inventory.
  std::string update = versionReport("2026-12-20T08:00:00Z");
  // 14 is the length of "version-report", whose first occurrence is the value of "mode". The
  // finished time stays later than that of both reports beside it, so this file would win if the
  // mode were ignored.
  update.replace(update.find("version-report"), 14, "update");
  writeFile("fleet/web1/korvfwup003.json", update);
  writeFile("fleet/web2/var/log/Veskor_Support/korvfwup.json", versionReport());
  writeFile("fleet/web3/korvfwup.log", "log\n");
  writeFile("fleet/.cache/x.json", versionReport());
  writeFile("fleet/.web8.json", versionReport());
  // Inside a host's directory, hidden entries are what a fetch keeps aside.
  fs::create_directories("fleet/web1/.partial");
  writeFile("fleet/web1/.partial/korvfwup009.json", versionReport("2026-12-21T08:00:00Z"));
  writeFile("fleet/db7.json", versionReport());
  writeFile("mail1.json", versionReport());
  writeFile("single/db9/korvfwup000.json", versionReport());
  writeFile("single/db9/korvfwup-last.json", versionReport());

  std::vector<HostSource> hosts;
  std::string err;
  ASSERT_TRUE(collectHosts({"mail1.json", "fleet", "single/db9"}, &hosts, &err)) << err;
  // One host comes from mail1.json, five from fleet and one from single/db9.
  ASSERT_EQ(hosts.size(), 7u);
  // Hosts follow the order of the arguments. Those of fleet are sorted by name, with '.' before
  // the letters, and a results file standing for a host gives its name without .json: db7.json is
  // host db7.
  const char* kNames[] = {"mail1", ".cache", "db7", "web1", "web2", "web3", "db9"};
  for (size_t i = 0; i < hosts.size(); ++i) EXPECT_EQ(hosts[i].host, kNames[i]);
  // A hidden host directory is counted and said, never read; a hidden file is no host.
  EXPECT_EQ(hosts[1].error, "its directory name starts with '.'");
  EXPECT_EQ(hosts[3].error, "");
  // Of the files under web1, the report of the 18th loses to that of the 19th, the 20th is an
  // update and the 21st lies in a hidden directory.
  EXPECT_EQ(hosts[3].inventory.finished, "2026-12-19T08:00:00Z");
  EXPECT_EQ(fs::path(hosts[3].inventory.resultsFile).filename(), "korvfwup002.json");
  // The report of web2 lies in var/log/Veskor_Support below the host's directory and is found
  // there as well.
  EXPECT_EQ(hosts[4].inventory.adapters.size(), 3u);
  // A host with nothing but a log keeps its place in the list, with the reason in error, so it
  // does not vanish from the preview.
  EXPECT_EQ(hosts[5].error, "no version report (no results file of a version report in fleet/web3)");
  EXPECT_EQ(hosts[6].error, "");

  // A broken file named on its own is that host's problem, not the whole preview's.
  writeFile("broken.json", "{");
  // The list is emptied before each further call, so that what is checked next belongs to that
  // call alone.
  hosts.clear();
  ASSERT_TRUE(collectHosts({"broken.json"}, &hosts, &err));
  EXPECT_NE(hosts[0].error.find("broken.json: not a JSON object"), std::string::npos) << hosts[0].error;

  // Arguments that overlap fail the whole call, whichever comes first: db7.json also lies in
  // fleet, and korvfwup001.json also lies in fleet/web1.
  const std::vector<std::string> kTwice[] = {{"fleet", "fleet/db7.json"},
                                             {"fleet/web1/korvfwup001.json", "fleet/web1"}};
  for (const std::vector<std::string>& arguments : kTwice) {
    hosts.clear();
    EXPECT_FALSE(collectHosts(arguments, &hosts, &err)) << arguments[1];
    EXPECT_NE(err.find("is given twice"), std::string::npos) << err;
  }
  hosts.clear();
  // A path that does not exist fails the call itself, unlike broken.json above, whose fault is
  // kept in the host's entry.
  EXPECT_FALSE(collectHosts({"nowhere"}, &hosts, &err));
  EXPECT_NE(err.find("cannot read nowhere"), std::string::npos) << err;
}

}  // namespace

namespace {

// A results file far larger than any version report costs its host the preview, not the
// whole fleet (a sparse file: nothing of it is written).
TEST(PreviewInventory, OversizedResultsFileIsOneHostNotPreviewed) {
  ScopedTestDir dir;
  namespace fs = std::filesystem;
  fs::create_directories("fleet/web1");
  fs::create_directories("fleet/web2");
  writeFile("fleet/web1/korvfwup.json", versionReport());
  writeFile("fleet/web2/korvfwup.json", "");
  // 17 << 20 is 17 * 1,048,576 = 17,825,792 bytes. truncate() extends the empty file to that
  // length without writing data.
  ASSERT_EQ(truncate("fleet/web2/korvfwup.json", 17 << 20), 0);
  writeFile("huge.json", "");
  ASSERT_EQ(truncate("huge.json", 17 << 20), 0);
  std::vector<HostSource> hosts;
  std::string err;
  // The call succeeds although two of the three hosts have no usable report; their faults are told
  // one by one in error.
  ASSERT_TRUE(collectHosts({"fleet", "huge.json"}, &hosts, &err)) << err;
  ASSERT_EQ(hosts.size(), 3u);
  EXPECT_EQ(hosts[0].error, "");
  // The wording is the same for a file found in a host's directory and for one named directly, and
  // the path tells which file was too large.
  EXPECT_EQ(hosts[1].error, "no version report (fleet/web2/korvfwup.json: too large for a results file)");
  EXPECT_EQ(hosts[2].error, "no version report (huge.json: too large for a results file)");
}

// A FIFO named as a host's report is that host's reason; the preview never waits on it.
TEST(PreviewInventory, FifoAsReportIsOneHostNotPreviewed) {
  ScopedTestDir dir;
  writeFile("web1.json", versionReport());
  // A plain open of a FIFO for reading blocks until a writer comes, and none does here, so a
  // reader that did not check the file type would hang this test.
  ASSERT_EQ(mkfifo("web2.json", 0600), 0);
  std::vector<HostSource> hosts;
  std::string err;
  ASSERT_TRUE(collectHosts({"web1.json", "web2.json"}, &hosts, &err)) << err;
  ASSERT_EQ(hosts.size(), 2u);
  EXPECT_EQ(hosts[0].error, "");
  EXPECT_EQ(hosts[1].error, "no version report (cannot read web2.json: not a regular file)");
}

}  // namespace
