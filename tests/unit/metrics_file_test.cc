// The metrics file: its series, label escaping, what a run carries over, and how the
// file is replaced.
#include "log/metrics_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using testsupport::ScopedTestDir;

// The expected texts below spell this time out as a literal, 1797623235, and as 1797623295 for the
// run that ends 60 seconds later, so a new value here means new strings there.
constexpr std::time_t kFinished = 1797623235;

// Sorted because directory_iterator promises no order. It skips only "." and "..", so a leftover
// file with a hidden name shows up in the result and fails the comparisons made with it.
std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Returned by value, so each test can change its copy without touching the others.
RunResults updateRun() {
  RunResults run;
  run.version = "1.0.64";
  run.mode = "update";
  run.updateMode = true;
  run.finished = kFinished;
  run.buildVersion = "7.14a.1.2b";
  run.exitStatus = 1;
  run.outcome = "failed";
  ResultAdapter first;
  first.mac = "001018A1B2C0";
  first.deviceId = "7A10";
  first.model = "3810";
  first.driverVersion = "1.7.4";
  first.firmware = {{"bc", "7.12.3"}};
  // Differs from the firmware before the run on purpose: the expected text shows bc 7.14.3 and mba
  // 17.6.0 for index 0, so these versions win over 7.12.3 when they are set.
  first.firmwareAfter = ResultFirmware{{"bc", "7.14.3"}, {"mba", "17.6.0"}};
  // The optional needs a value before the next lines write through it.
  first.update = ResultUpdate();
  first.update->eligibility = "eligible";
  // One "updated" and one "failed" give the two counts of 1 in nicflash_last_update_images; the
  // other results are still written, with 0.
  first.update->images = {{"bc", "7A10bc.bin", true, "updated", 0},
                          {"mba", "7A10mba.bin", true, "failed", 1}};
  // A second function of the same MAC: told apart by its listing position.
  ResultAdapter second;
  // Model and driver version stay unset and come out as empty labels, not as missing ones. With no
  // firmwareAfter either, the bc version shown for index 1 is the 7.12.3 from before the run.
  second.mac = "001018A1B2C0";
  second.deviceId = "7A10";
  second.firmware = {{"bc", "7.12.3"}};
  run.adapters = {first, second};
  return run;
}

// Derived from updateRun, so the finish time and the first adapter's identity are the same in
// both. Tests that need the two runs to differ in time have to shift one of them.
RunResults versionReport() {
  RunResults run = updateRun();
  run.mode = "version-report";
  run.updateMode = false;
  run.exitStatus = 0;
  run.outcome = "success";
  run.adapters.resize(1);
  // Without this value the report shows the bc version from firmware, 7.12.3, which is how a later
  // check tells it from the 7.14.3 of the update run.
  run.adapters[0].firmwareAfter.reset();
  run.adapters[0].update.reset();
  return run;
}

// Builds one family's block: help line, type line, then the samples as given. Each sample has to
// bring its own line end, or the next family's "# HELP" would join its line.
std::string family(const char* name, const char* help, const std::string& samples) {
  return std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n" + samples;
}

TEST(MetricsText, UpdateRunSetsEverySeriesInOrder) {
  const std::string expected =
      family("nicflash_last_update_timestamp_seconds",
             "When the last firmware update run finished, in seconds since the epoch.",
             "nicflash_last_update_timestamp_seconds 1797623235\n") +
      family("nicflash_last_update_exit_status", "Exit status of the last firmware update run.",
             "nicflash_last_update_exit_status 1\n") +
      family(
          "nicflash_last_update_info",
          "The last firmware update run: mode, outcome, error word, nicflash version, package build version.",
          "nicflash_last_update_info{mode=\"update\",outcome=\"failed\",error=\"\",version=\"1.0.64\","
          "build_version=\"7.14a.1.2b\"} 1\n") +
      family("nicflash_last_update_images", "Image writes of the last firmware update run, by result.",
             "nicflash_last_update_images{result=\"updated\"} 1\n"
             "nicflash_last_update_images{result=\"updated-reboot-needed\"} 0\n"
             "nicflash_last_update_images{result=\"not-needed\"} 0\n"
             "nicflash_last_update_images{result=\"failed\"} 1\n"
             "nicflash_last_update_images{result=\"file-missing\"} 0\n"
             "nicflash_last_update_images{result=\"skipped-by-marker\"} 0\n"
             "nicflash_last_update_images{result=\"board-variant-unknown\"} 0\n"
             "nicflash_last_update_images{result=\"changed-after-verification\"} 0\n") +
      family("nicflash_skip_marker",
             "1 when the skip marker held back an image write of the last firmware update run.",
             "nicflash_skip_marker 0\n") +
      family("nicflash_reboot_required", "1 when the last firmware update run asked for a reboot.",
             "nicflash_reboot_required 0\n") +
      family("nicflash_adapter_info",
             "Adapter functions of the latest discovery, by listing position from 0.",
             "nicflash_adapter_info{index=\"0\",mac=\"001018A1B2C0\",device_id=\"7A10\",model=\"3810\","
             "driver_version=\"1.7.4\"} 1\n"
             "nicflash_adapter_info{index=\"1\",mac=\"001018A1B2C0\",device_id=\"7A10\",model=\"\","
             "driver_version=\"\"} 1\n") +
      family("nicflash_adapter_firmware_info",
             "Firmware image versions of each adapter function at the latest discovery.",
             "nicflash_adapter_firmware_info{index=\"0\",mac=\"001018A1B2C0\",image=\"bc\",version=\"7.14."
             "3\"} 1\n"
             "nicflash_adapter_firmware_info{index=\"0\",mac=\"001018A1B2C0\",image=\"mba\",version=\"17.6."
             "0\"} 1\n"
             "nicflash_adapter_firmware_info{index=\"1\",mac=\"001018A1B2C0\",image=\"bc\",version=\"7.12."
             "3\"} 1\n") +
      family("nicflash_last_run_timestamp_seconds",
             "When the last nicflash run finished, in seconds since the epoch.",
             "nicflash_last_run_timestamp_seconds 1797623235\n") +
      family("nicflash_last_run_info", "The last nicflash run: mode, outcome and error word.",
             "nicflash_last_run_info{mode=\"update\",outcome=\"failed\",error=\"\"} 1\n");
  EXPECT_EQ(expected, metricsText(updateRun(), ""));
}

// The package series tell of this update run's package only: a refused, an unverified or
// an unsigned one never keeps the key and seq of an earlier run.
TEST(MetricsText, PackageSeriesAreThoseOfTheLastUpdateRun) {
  const std::string kDigest(64, 'a');
  RunResults signedRun = updateRun();
  signedRun.package = ResultPackage{"verified", kDigest, 3, std::nullopt, {}};
  signedRun.package->signature = ResultSignature{"0123456789ABCDEF", "seq=42 expires=2027-03-01T00:00:00Z",
                                                 42, std::string("2027-03-01T00:00:00Z")};
  const std::string signedInfo = "nicflash_last_update_package_info{manifest=\"" + kDigest +
                                 "\",key_id=\"0123456789ABCDEF\",seq=\"42\"} 1\n";
  const std::string expiry = "nicflash_last_update_signature_expiry_timestamp_seconds 1803859200\n";
  const std::string afterSigned = metricsText(signedRun, "");
  EXPECT_NE(std::string::npos,
            afterSigned.find("\nnicflash_reboot_required 0\n# HELP nicflash_last_update_package_info "
                             "The package the last firmware update run verified: its manifest's SHA-256, "
                             "signing key id and seq.\n# TYPE nicflash_last_update_package_info gauge\n" +
                             signedInfo + "# HELP nicflash_last_update_signature_expiry_timestamp_seconds"));
  EXPECT_NE(std::string::npos, afterSigned.find("gauge\n" + expiry + "# HELP nicflash_adapter_info"));

  RunResults noSeq = signedRun;
  noSeq.package->signature->seq.reset();
  noSeq.package->signature->expires.reset();
  RunResults unsignedRun = signedRun;
  unsignedRun.package->signature.reset();
  RunResults refused = signedRun;
  refused.package->manifest = "package-file-mismatch";
  refused.error = "package-file-mismatch";
  RunResults notReached = signedRun;
  notReached.package.reset();
  struct Row {
    const char* what;
    const RunResults& run;
    std::string info;  // empty: no package series at all
  };
  const Row rows[] = {
      {"signed without seq or expiry", noSeq,
       "nicflash_last_update_package_info{manifest=\"" + kDigest +
           "\",key_id=\"0123456789ABCDEF\",seq=\"\"} 1\n"},
      {"checksums only", unsignedRun,
       "nicflash_last_update_package_info{manifest=\"" + kDigest + "\",key_id=\"\",seq=\"\"} 1\n"},
      {"refused", refused, ""},
      {"stopped before the package checks", notReached, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string text = metricsText(row.run, afterSigned);
    EXPECT_EQ(std::string::npos, text.find("nicflash_last_update_signature_expiry"));
    if (row.info.empty()) {
      EXPECT_EQ(std::string::npos, text.find("nicflash_last_update_package_info"));
    } else {
      EXPECT_NE(std::string::npos, text.find("gauge\n" + row.info + "# HELP nicflash_adapter_info"));
    }
  }
  const std::string afterRefused = metricsText(refused, afterSigned);
  EXPECT_NE(std::string::npos,
            afterRefused.find("nicflash_last_update_info{mode=\"update\",outcome=\"failed\","
                              "error=\"package-file-mismatch\","));
  EXPECT_NE(std::string::npos, afterRefused.find("nicflash_last_run_info{mode=\"update\",outcome=\"failed\","
                                                 "error=\"package-file-mismatch\"} 1\n"));

  // A run that is no update tells nothing of packages: the last update's stay with it.
  const std::string afterReport = metricsText(versionReport(), afterSigned);
  EXPECT_NE(std::string::npos, afterReport.find(signedInfo));
  EXPECT_NE(std::string::npos, afterReport.find(expiry));
}

// Every series a run can write, with each of its labels, has its row in the document an
// operator writes queries from.
TEST(MetricsText, EverySeriesAndLabelIsDocumented) {
  std::ifstream in(std::string(NICFLASH_SOURCE_DIR) + "/docs/metrics.md");
  ASSERT_TRUE(in.is_open());
  std::stringstream doc;
  doc << in.rdbuf();
  RunResults run = updateRun();
  run.exitStatus = 0;
  run.package = ResultPackage{"verified", std::string(64, 'a'), 3, std::nullopt, {}};
  run.package->signature = ResultSignature{"0123456789ABCDEF", "seq=1 expires=2027-03-01T00:00:00Z", 1,
                                           std::string("2027-03-01T00:00:00Z")};
  // This run sets every family; its label values hold no comma.
  std::istringstream text(metricsText(run, ""));
  std::set<std::string> families;
  for (std::string line; std::getline(text, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::string name = line.substr(0, line.find_first_of("{ "));
    families.insert(name);
    const size_t row = doc.str().find("\n| `" + name + "` |");
    ASSERT_NE(std::string::npos, row) << name;
    const size_t labelsAt = row + name.size() + 7;  // past "\n| `", the name and "` |"
    const std::string labels = doc.str().substr(labelsAt, doc.str().find('|', labelsAt) - labelsAt);
    const size_t open = line.find('{');
    if (open == std::string::npos) continue;
    std::istringstream pairs(line.substr(open + 1, line.find('}') - open - 1));
    for (std::string pair; std::getline(pairs, pair, ',');) {
      EXPECT_NE(std::string::npos, labels.find("`" + pair.substr(0, pair.find('=')) + "`")) << name;
    }
  }
  // And no row for a series that is gone.
  size_t rows = 0;
  for (size_t at = doc.str().find("\n| `nicflash_"); at != std::string::npos;
       at = doc.str().find("\n| `nicflash_", at + 1)) {
    ++rows;
  }
  EXPECT_EQ(families.size(), rows);
}

TEST(EscapeLabelValue, BackslashQuoteLineEndAndBrokenUtf8) {
  // Only backslash, quote and line end gain a backslash. The tab and the valid two-byte sequence
  // pass unchanged, while the lone 0xff byte becomes U+FFFD, the three bytes ef bf bd.
  const std::pair<std::string, std::string> rows[] = {
      {"7.14a", "7.14a"},
      {"a\\b", "a\\\\b"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"two\nlines", "two\\nlines"},
      {"tab\tstays", "tab\tstays"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"bad\xff", "bad\xef\xbf\xbd"},
  };
  for (const auto& [value, escaped] : rows) {
    SCOPED_TRACE(testing::PrintToString(value));
    EXPECT_EQ(escaped, escapeLabelValue(value));
  }
}

// Only an update run that ended with 0 and without the marker's help counts as a success;
// a run that sets fewer series keeps the others from the file before it.
TEST(MetricsText, SeriesTheRunDoesNotSetAreCarriedOver) {
  RunResults clean = updateRun();
  clean.exitStatus = 0;
  clean.outcome = "success";
  const std::string afterClean = metricsText(clean, "");
  ASSERT_NE(std::string::npos,
            afterClean.find("\nnicflash_last_update_success_timestamp_seconds 1797623235\n"));

  RunResults marked = clean;
  marked.finished = kFinished + 60;
  marked.skipMarker = true;
  const std::string afterMarked = metricsText(marked, afterClean);
  EXPECT_NE(std::string::npos,
            afterMarked.find("\nnicflash_last_update_success_timestamp_seconds 1797623235\n"));
  EXPECT_NE(std::string::npos, afterMarked.find("\nnicflash_skip_marker 1\n"));
  EXPECT_NE(std::string::npos, afterMarked.find("\nnicflash_last_update_timestamp_seconds 1797623295\n"));

  // A version report replaces the adapters and the last run, nothing of the last update.
  const std::string afterReport = metricsText(versionReport(), afterMarked);
  EXPECT_NE(std::string::npos,
            afterReport.find("\nnicflash_last_update_success_timestamp_seconds 1797623235\n"));
  EXPECT_NE(std::string::npos,
            afterReport.find("\nnicflash_last_update_info{mode=\"update\",outcome=\"success\""));
  EXPECT_EQ(std::string::npos, afterReport.find("index=\"1\""));
  EXPECT_NE(std::string::npos, afterReport.find("image=\"bc\",version=\"7.12.3\"} 1\n"));
  EXPECT_NE(
      std::string::npos,
      afterReport.find("nicflash_last_run_info{mode=\"version-report\",outcome=\"success\",error=\"\"} 1\n"));
  // Carried series stay in their family's place, each family once.
  EXPECT_EQ(afterReport.find("# HELP nicflash_last_update_success"),
            afterReport.rfind("# HELP nicflash_last_update_success"));
  EXPECT_LT(afterReport.find("nicflash_last_update_timestamp_seconds 1797623295"),
            afterReport.find("nicflash_adapter_info{"));

  // A run that found no adapters keeps the adapters of the last discovery.
  RunResults reboot = versionReport();
  reboot.outcome = "reboot-required";
  reboot.adapters.clear();
  const std::string afterReboot = metricsText(reboot, afterReport);
  EXPECT_NE(std::string::npos, afterReboot.find("nicflash_adapter_info{index=\"0\""));
}

// An old file is read as untrusted text: only whole sample lines of nicflash's own series
// come through, never another program's series or a line that would break the format.
TEST(MetricsText, OnlyWellFormedSeriesOfNicflashAreCarried) {
  // Among the lines are a repeated sample, a missing value, values that are not plain decimal
  // numbers, an unclosed brace or quote, an unknown escape, a broken byte and a carriage return.
  // The last line has no line end and must still be accepted.
  const std::string previous =
      "# HELP nicflash_reboot_required old help\n"
      "nicflash_reboot_required 1\n"
      "nicflash_reboot_required 1\n"
      "node_other_metric 5\n"
      "nicflash_skip_marker\n"
      "nicflash_last_update_exit_status one\n"
      "nicflash_last_update_info{mode=\"update\"\n"
      "nicflash_last_update_images{result=\"failed\"} 3\r\n"
      "nicflash_last_update_images{result=\"updated\"} 3\n"
      "nicflash_last_update_images{result=\"updated\"} 4\n"
      "nicflash_last_update_images{result} 5\n"
      "nicflash_last_update_images{result=\"not\\-needed\"} 5\n"
      "nicflash_last_update_images{result=\"file-missing\xff\"} 5\n"
      "nicflash_last_update_images{result=\"skipped-by-marker} 5\n"
      "nicflash_last_update_success_timestamp_seconds 0x6b\n"
      "nicflash_last_update_success_timestamp_seconds NaN\n"
      "nicflash_unknown_series 1\n"
      "nicflash_last_update_timestamp_seconds 1797620000";
  // A version report sets no update series itself, so those in the result can only come from the
  // text above.
  const std::string text = metricsText(versionReport(), previous);
  // The type line right before and the next help line right after leave room for exactly one
  // sample, so the repeated line was dropped.
  EXPECT_NE(std::string::npos,
            text.find("# TYPE nicflash_reboot_required gauge\nnicflash_reboot_required 1\n# HELP"));
  EXPECT_NE(std::string::npos, text.find("\nnicflash_last_update_timestamp_seconds 1797620000\n"));
  // The first of two samples with the same labels wins, 3 over 4. The other results are not filled
  // in with zeros when the family is only carried.
  EXPECT_NE(std::string::npos, text.find("gauge\nnicflash_last_update_images{result=\"updated\"} 3\n# HELP"));
  // Rejected samples are also searched by their values, 4 and 5. A family name on the list must be
  // missing from help and type lines too, so a family left without a sample writes no header.
  for (const char* dropped : {"node_other", "old help", "nicflash_skip_marker",
                              "nicflash_last_update_exit_status", "nicflash_last_update_info", "\"failed\"",
                              " 4\n", " 5\n", "nicflash_last_update_success", "nicflash_unknown"}) {
    EXPECT_EQ(std::string::npos, text.find(dropped)) << dropped;
  }
}

class MetricsFileTest : public ::testing::Test {
 protected:
  // Only puts the path together, with no separator added before kMetricsDirectory. The directory
  // is not created here, so each test chooses what stands at that path.
  MetricsFileTest() : exporter_(dir_.path() + kMetricsDirectory) {}
  std::string file() const { return exporter_ + "/" + kMetricsFileName; }
  // Must stay declared before exporter_: members are initialized in declaration order, and
  // exporter_ is built from this path.
  ScopedTestDir dir_;
  std::string exporter_;
};

TEST_F(MetricsFileTest, NoDirectoryWritesNothingAndLogsNothing) {
  // writeRunMetrics takes only the root directory; the run itself comes from the global
  // runResults, which has to be set before the call.
  runResults = updateRun();
  writeRunMetrics(dir_.path());
  // Looks at the top of the path, so creating just a parent directory would fail as well.
  EXPECT_FALSE(testsupport::exists(dir_.path() + "/var"));
  EXPECT_EQ("", dir_.log());
}

TEST_F(MetricsFileTest, ReplacedWholeThroughAHiddenNameAndReadableByTheExporter) {
  std::filesystem::create_directories(exporter_);
  testsupport::writeFile(file(), "nicflash_reboot_required 1\n");
  // Under this mask a plain create with 0666 would give 0600, so the 0644 expected below shows
  // that the mode does not depend on the caller's umask. The mask belongs to the whole process and
  // is put back before the checks.
  const mode_t saved = umask(077);
  runResults = versionReport();
  writeRunMetrics(dir_.path());
  umask(saved);
  // The old line has to be read before the file is replaced: a version report does not set
  // nicflash_reboot_required, so its 1 can only come from there.
  EXPECT_EQ(metricsText(versionReport(), "nicflash_reboot_required 1\n"), testsupport::readFile(file()));
  struct stat st {};
  ASSERT_EQ(0, stat(file().c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 07777);
  EXPECT_EQ(std::vector<std::string>{kMetricsFileName}, listDir(exporter_));
  EXPECT_EQ("", dir_.log());
}

// A link at the name is replaced, never written through; a linked directory is not used.
TEST_F(MetricsFileTest, NoLinkIsFollowed) {
  std::filesystem::create_directories(exporter_);
  const std::string target = dir_.path() + "/elsewhere";
  testsupport::writeFile(target, "keep\n");
  ASSERT_EQ(0, symlink(target.c_str(), file().c_str()));
  runResults = updateRun();
  writeRunMetrics(dir_.path());
  EXPECT_EQ("keep\n", testsupport::readFile(target));
  // The name now holds a file of its own, and the link's target above kept its content.
  EXPECT_FALSE(std::filesystem::is_symlink(file()));
  EXPECT_EQ("", dir_.log());

  // Clears the name so that a link can take the directory's place. runResults is still set from
  // the first half.
  std::filesystem::remove_all(exporter_);
  const std::string real = dir_.path() + "/real-exporter";
  std::filesystem::create_directories(real);
  ASSERT_EQ(0, symlink(real.c_str(), exporter_.c_str()));
  writeRunMetrics(dir_.path());
  EXPECT_TRUE(listDir(real).empty());
  // The log was empty after the first write, so this exact match also means the second one logged
  // a single line. The text at the end is the system's message for ELOOP.
  EXPECT_EQ("Warning: unable to write the metrics file " + file() + ": Too many levels of symbolic links\n",
            dir_.log());
}

TEST_F(MetricsFileTest, AFailureIsOneLogLineAndLeavesNothingBehind) {
  // Puts a non-empty directory where the file belongs, since a regular file cannot replace a
  // directory.
  std::filesystem::create_directories(file() + "/in-the-way");
  runResults = updateRun();
  writeRunMetrics(dir_.path());
  EXPECT_EQ("Warning: unable to write the metrics file " + file() + ": Is a directory\n", dir_.log());
  // The listing is not recursive, so only the directory in the way may appear and no hidden file
  // may be left beside it.
  EXPECT_EQ(std::vector<std::string>{kMetricsFileName}, listDir(exporter_));
}

TEST_F(MetricsFileTest, BusyAndRefusedCommandLinesLeaveTheFileAlone) {
  std::filesystem::create_directories(exporter_);
  // Not a metrics line, so any rewrite of the file would lose it and be noticed.
  testsupport::writeFile(file(), "before\n");
  for (const char* outcome : {kOutcomeBusy, kOutcomeInvalidCommandLine}) {
    runResults = updateRun();
    // Everything else describes a full update run, so the outcome alone must stop the write.
    runResults.outcome = outcome;
    writeRunMetrics(dir_.path());
    EXPECT_EQ("before\n", testsupport::readFile(file())) << outcome;
  }
}

}  // namespace
