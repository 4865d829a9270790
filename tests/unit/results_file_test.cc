// The results file: its name beside the log, the atomic write, the link, and the report
// of a failure.
#include "log/results_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "log/run_results.h"
#include "nicflash/globals.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ConsoleCapture;
using testsupport::readFile;
using testsupport::ScopedTestDir;
using testsupport::writeFile;

// Returning a set makes the comparison independent of the order in which the directory yields its
// entries. Hidden names are included, so a leftover temporary file makes an equality check fail.
std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// Reads the text stored in the link without resolving it, so a bare file name can be told from a
// full path.
std::string linkTarget(const std::string& path) { return fs::read_symlink(path).string(); }

// The log directory is a subdirectory of its own, so namesIn sees what the writer and the test put
// there and nothing else from the test directory.
class ResultsFileTest : public ::testing::Test {
 protected:
  // The trailing slash lets the tests append a bare file name to logDir_.
  ResultsFileTest() : logDir_(dir_.path() + "/logs/") { fs::create_directory(logDir_); }

  bool write(const std::string& name, const std::string& text) {
    return writeResultsFile(logDir_ + name, text, &failedPath_, &reason_);
  }

  // dir_ must stay declared before logDir_: members are initialized in declaration order, and
  // logDir_ is built from dir_.path().
  ScopedTestDir dir_;
  std::string logDir_;
  std::string failedPath_;
  std::string reason_;
};

TEST(ResultsPathTest, ReplacesTheFinalLogSuffix) {
  struct Row {
    const char* log;
    const char* results;
  };
  // Only a ".log" at the very end is replaced: in "/a.log/korvfwup1000.log" the directory keeps
  // its name. A name without that suffix gets ".json" appended.
  const Row rows[] = {
      {"/var/log/Veskor_Support/korvfwup003.log", "/var/log/Veskor_Support/korvfwup003.json"},
      {"korvfwup.log", "korvfwup.json"},
      {"/a.log/korvfwup1000.log", "/a.log/korvfwup1000.json"},
      {"odd-name", "odd-name.json"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.results, resultsPathFor(row.log)) << row.log;
}

TEST_F(ResultsFileTest, WritesTheFileAndPointsTheLinkAtItsName) {
  ASSERT_TRUE(write("korvfwup.json", "{\"run\": 1}\n"));
  EXPECT_EQ("{\"run\": 1}\n", readFile(logDir_ + "korvfwup.json"));
  // The link holds the bare file name, not the path with the directory.
  EXPECT_EQ("korvfwup.json", linkTarget(logDir_ + "korvfwup-last.json"));
  EXPECT_EQ((std::set<std::string>{"korvfwup.json", "korvfwup-last.json"}), namesIn(logDir_));

  // The mask can be read only by setting it, so it is set to 0 and put back at once.
  mode_t mask = umask(0);
  umask(mask);
  struct stat st;
  ASSERT_EQ(0, stat((logDir_ + "korvfwup.json").c_str(), &st));
  // The file's mode follows the mask: 022 gives 0644, 077 gives 0600. The 07777 strips the file
  // type bits from st_mode.
  EXPECT_EQ(0644 & ~mask, st.st_mode & 07777);

  // The next run's file takes the link; the earlier file stays.
  ASSERT_TRUE(write("korvfwup001.json", "{\"run\": 2}\n"));
  EXPECT_EQ("korvfwup001.json", linkTarget(logDir_ + "korvfwup-last.json"));
  EXPECT_EQ("{\"run\": 1}\n", readFile(logDir_ + "korvfwup.json"));
  EXPECT_EQ((std::set<std::string>{"korvfwup.json", "korvfwup001.json", "korvfwup-last.json"}),
            namesIn(logDir_));
}

// A killed run leaves its hidden temporary file; the next run that writes in the directory
// removes it, but only a regular file of root or ours whose process has ended, and only at
// a temporary results name.
TEST_F(ResultsFileTest, StaleTemporariesOfEndedRunsAreRemoved) {
  // The parent process outlives this test, so its id stands for a run that is still going.
  const std::string gone = std::to_string(testsupport::endedProcessId());
  const std::string alive = std::to_string(getppid());
  // The removable form is a dot, a results name or the link's name, a process id, another number
  // and ".tmp". The 17 shows that the second number need not be 0.
  const std::string removed[] = {
      ".korvfwup003.json." + gone + ".0.tmp",
      ".korvfwup.json." + gone + ".17.tmp",
      ".korvfwup-last.json." + gone + ".0.tmp",
  };
  // Each of these departs from the removable form in one respect. In the last two, "12x4" is not a
  // number, and text follows ".tmp".
  const std::string kept[] = {
      ".korvfwup003.json." + alive + ".0.tmp",  // its run is still going
      ".korvfwup003.json.tmp",                  // no process id
      ".korvfwup003.log." + gone + ".0.tmp",    // not a results name
      "korvfwup003.json." + gone + ".0.tmp",    // not hidden
      ".korvfwup003.json.12x4.0.tmp",
      ".korvfwup003.json." + gone + ".0.tmp.x",
  };
  for (const std::string& name : removed) writeFile(logDir_ + name, "{");
  for (const std::string& name : kept) writeFile(logDir_ + name, "{");
  // The same names, but not regular files of ours.
  const std::string link = ".korvfwup004.json." + gone + ".0.tmp";
  // The link's target does not exist, but the link itself has to survive the clean-up.
  fs::create_symlink(dir_.path() + "/elsewhere", logDir_ + link);
  const std::string directory = ".korvfwup005.json." + gone + ".0.tmp";
  fs::create_directory(logDir_ + directory);
  const std::string others = ".korvfwup006.json." + gone + ".0.tmp";
  writeFile(logDir_ + others, "{");
  // Only root can give a file away. Without root the file stays ours, so it is removed like the
  // others and is left out of the expected set.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(0, chown((logDir_ + others).c_str(), 65534, 65534));
  }

  // The clean-up is not called directly; it happens as part of an ordinary successful write.
  ASSERT_TRUE(write("korvfwup007.json", "{}\n"));
  std::set<std::string> expected = {"korvfwup007.json", "korvfwup-last.json", link, directory};
  expected.insert(std::begin(kept), std::end(kept));
  if (root) expected.insert(others);
  EXPECT_EQ(expected, namesIn(logDir_));
}

// The name itself must be replaced. Writing through the link would overwrite "keep" in a file
// outside the log directory.
TEST_F(ResultsFileTest, ALinkInTheWayIsReplacedNotFollowed) {
  writeFile(dir_.path() + "/elsewhere", "keep");
  fs::create_symlink(dir_.path() + "/elsewhere", logDir_ + "korvfwup.json");
  ASSERT_TRUE(write("korvfwup.json", "{}\n"));
  EXPECT_EQ("keep", readFile(dir_.path() + "/elsewhere"));
  EXPECT_FALSE(fs::is_symlink(logDir_ + "korvfwup.json"));
  EXPECT_EQ("{}\n", readFile(logDir_ + "korvfwup.json"));
}

// Whatever fails, no temporary name is left, a file already under the final name stays
// whole, and the link changes only once the new file is in place.
TEST_F(ResultsFileTest, FailuresLeaveNoTemporaryAndKeepTheLink) {
  struct Row {
    const char* what;
    void (*prepare)(const std::string& dir);
    const char* failedName;  // relative to the log directory
    const char* reason;
    const char* linkAfter;  // target of the link afterwards
  };
  // The two rows fail at different steps. In the first the file cannot take its name, so the link
  // is never touched; in the second the file is already in place when the link fails.
  const Row rows[] = {
      {"directory in the way of the file",
       [](const std::string& dir) { fs::create_directories(dir + "korvfwup001.json/sub"); },
       "korvfwup001.json", "Is a directory", "korvfwup.json"},
      {"directory in the way of the link",
       [](const std::string& dir) {
         fs::remove(dir + "korvfwup-last.json");
         fs::create_directories(dir + "korvfwup-last.json/sub");
       },
       "korvfwup-last.json", "Is a directory", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(logDir_);
    fs::create_directory(logDir_);
    // This write creates both the old file and the link that the failing write must leave alone.
    ASSERT_TRUE(write("korvfwup.json", "old\n"));
    row.prepare(logDir_);
    std::set<std::string> before = namesIn(logDir_);
    // In the first row the name is already there as a directory and the insert changes nothing. In
    // the second it adds the new file, which stays although the call returns false.
    before.insert("korvfwup001.json");

    EXPECT_FALSE(write("korvfwup001.json", "new\n"));
    // The path reported is the final name that could not be taken, not that of the temporary file.
    EXPECT_EQ(logDir_ + row.failedName, failedPath_);
    EXPECT_EQ(row.reason, reason_);
    EXPECT_EQ(before, namesIn(logDir_));
    EXPECT_EQ("old\n", readFile(logDir_ + "korvfwup.json"));
    // Null marks the row whose link was replaced by a directory, so there is no target to read.
    if (row.linkAfter != nullptr) {
      EXPECT_EQ(row.linkAfter, linkTarget(logDir_ + "korvfwup-last.json"));
    }
  }
}

TEST_F(ResultsFileTest, AMissingDirectoryIsReported) {
  EXPECT_FALSE(writeResultsFile(dir_.path() + "/gone/korvfwup.json", "{}\n", &failedPath_, &reason_));
  EXPECT_EQ(dir_.path() + "/gone/korvfwup.json", failedPath_);
  EXPECT_EQ("No such file or directory", reason_);
}

// A write cut short (here by the file size limit) never reaches the final name.
TEST_F(ResultsFileTest, AHalfWrittenFileNeverTakesTheName) {
  ASSERT_TRUE(write("korvfwup.json", "old\n"));
  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  // Passing the limit raises SIGXFSZ, which by default ends the process. With the signal ignored,
  // the write fails with "File too large" instead.
  sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered, since an unprivileged process could not raise the hard limit
  // again. The text of 4096 bytes is far beyond the 16 allowed.
  small.rlim_cur = 16;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  bool written = write("korvfwup.json", std::string(4096, 'x'));
  // The limit is lifted before the checks, because it applies to every file the test process
  // writes.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);

  EXPECT_FALSE(written);
  EXPECT_EQ("File too large", reason_);
  EXPECT_EQ("old\n", readFile(logDir_ + "korvfwup.json"));
  EXPECT_EQ((std::set<std::string>{"korvfwup.json", "korvfwup-last.json"}), namesIn(logDir_));
}

TEST_F(ResultsFileTest, ReportsAFailureOnTheConsoleUnlessSilentAndInTheLog) {
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "normal");
    fs::remove_all(logDir_);
    // A directory that is not empty at the results path makes the write fail in both rounds.
    fs::create_directories(logDir_ + "korvfwup.json/sub");
    szFwuplog = logDir_ + "korvfwup.log";
    // The log starts empty, so afterwards it must equal the message exactly.
    writeFile(szFwuplog, "");
    bSilent = silent;
    ConsoleCapture cap;
    writeRunResults();
    std::string message =
        "Error! Unable to write results file " + logDir_ + "korvfwup.json: Is a directory\n";
    EXPECT_EQ(silent ? "" : message, cap.take());
    EXPECT_EQ(message, readFile(szFwuplog));
    // The link is absent, because it is not made when the results file itself could not be placed.
    EXPECT_EQ((std::set<std::string>{"korvfwup.json", "korvfwup.log"}), namesIn(logDir_));
  }
}

TEST_F(ResultsFileTest, WritesTheRunsRecordBesideTheLog) {
  // The results path is derived from szFwuplog, so korvfwup002.log leads to korvfwup002.json. It
  // is set before the run is recorded and written.
  szFwuplog = logDir_ + "korvfwup002.log";
  const char* argv[] = {"./nicflash", "-v"};
  recordRunStart("1.0.64", 2, argv);
  recordRunMode("version-report", 2, false);
  recordRunEnd(szFwuplog, 0, "success");
  ConsoleCapture cap;
  writeRunResults();
  EXPECT_EQ("", cap.take());
  std::string text = readFile(logDir_ + "korvfwup002.json");
  EXPECT_NE(std::string::npos, text.find("\"log\": \"" + szFwuplog + "\",\n")) << text;
  // No call above passes the package directory, yet the record holds the test directory's path.
  EXPECT_NE(std::string::npos, text.find("\"package_directory\": \"" + dir_.path() + "\",\n")) << text;
  EXPECT_EQ("korvfwup002.json", linkTarget(logDir_ + "korvfwup-last.json"));
}

}  // namespace
