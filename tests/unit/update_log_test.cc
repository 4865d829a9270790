// The update log: directory chain, free name search, header bytes, appends and echo.
#include "log/update_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/file_checks.h"
#include "nicflash/globals.h"
#include "test_support.h"

namespace {

using testsupport::ConsoleCapture;
using testsupport::exists;
using testsupport::FileSizeLimit;
using testsupport::readFile;
using testsupport::ScopedTestDir;
using testsupport::writeFile;

// Runs the update log against a scratch root that stands in for "/", so the real /var/log is left
// alone. initLogFileAt builds the directory chain, takes the first free log name, writes the
// header and leaves the chosen path in szFwuplog. writetoLog then appends to whatever szFwuplog
// names, echoes on request, and sets bLogIncomplete when the text does not arrive whole. The tests
// therefore steer failures through szFwuplog, the directory tree or a file size limit, and compare
// file content and captured console text.
class UpdateLogTest : public ::testing::Test {
 protected:
  UpdateLogTest() : root_(dir_.path() + "/root"), logDir_(root_ + "/var/log/Veskor_Support/") {
    std::filesystem::create_directory(root_);
  }
  void makeLogDir() { std::filesystem::create_directories(logDir_); }

  // Declared first because members are built in declaration order and root_ takes its value from
  // dir_.path(), as logDir_ does from root_.
  ScopedTestDir dir_;
  std::string root_;
  std::string logDir_;
};

TEST_F(UpdateLogTest, CreatesDirectoryChainWithModeAndHeader) {
  ConsoleCapture cap;
  initLogFileAt(root_);
  EXPECT_EQ("", cap.take());
  EXPECT_EQ(logDir_ + "korvfwup.log", szFwuplog);
  EXPECT_EQ("Korvane Firmware Update Log.\n\n", readFile(szFwuplog));

  // The mask can be read only by setting it, so the second call puts it straight back.
  mode_t mask = umask(0);
  umask(mask);
  for (const char* sub : {"/var", "/var/log", "/var/log/Veskor_Support"}) {
    SCOPED_TRACE(sub);
    struct stat st;
    ASSERT_EQ(0, stat((root_ + sub).c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The expected mode follows the caller's mask: with 022 the directories get 0755 and the log
    // 0644, with 077 they get 0700 and 0600.
    EXPECT_EQ(0755 & ~mask, st.st_mode & 07777);
  }
  struct stat st;
  ASSERT_EQ(0, stat(szFwuplog.c_str(), &st));
  EXPECT_EQ(0644 & ~mask, st.st_mode & 07777);
}

TEST_F(UpdateLogTest, CompletesAPartialChain) {
  std::filesystem::create_directories(root_ + "/var");
  initLogFileAt(root_);
  EXPECT_EQ(logDir_ + "korvfwup.log", szFwuplog);
  // Now only the last directory is missing. The earlier log went with it, so the plain name is
  // free again.
  std::filesystem::remove_all(root_ + "/var/log/Veskor_Support");
  initLogFileAt(root_);
  EXPECT_EQ(logDir_ + "korvfwup.log", szFwuplog);
}

// The search stops at the first free number: with the plain name, 001 and 003 taken it picks 002,
// not 004.
TEST_F(UpdateLogTest, FillsTheFirstGapAndLeavesOldLogsAlone) {
  makeLogDir();
  writeFile(logDir_ + "korvfwup.log", "old 0");
  writeFile(logDir_ + "korvfwup001.log", "old 1");
  writeFile(logDir_ + "korvfwup003.log", "old 3");
  initLogFileAt(root_);
  EXPECT_EQ(logDir_ + "korvfwup002.log", szFwuplog);
  EXPECT_EQ("Korvane Firmware Update Log.\n\n", readFile(szFwuplog));
  EXPECT_EQ("old 0", readFile(logDir_ + "korvfwup.log"));
  EXPECT_EQ("old 1", readFile(logDir_ + "korvfwup001.log"));
  EXPECT_EQ("old 3", readFile(logDir_ + "korvfwup003.log"));
}

TEST_F(UpdateLogTest, TwoRunsNeverShareAFile) {
  initLogFileAt(root_);
  std::string first = szFwuplog;
  initLogFileAt(root_);
  EXPECT_EQ(logDir_ + "korvfwup.log", first);
  EXPECT_EQ(logDir_ + "korvfwup001.log", szFwuplog);
  // A single header shows that the second run did not append to the first run's file.
  EXPECT_EQ("Korvane Firmware Update Log.\n\n", readFile(first));
}

TEST_F(UpdateLogTest, DirectoryWithALogNameCountsAsTaken) {
  makeLogDir();
  std::filesystem::create_directory(logDir_ + "korvfwup.log");
  initLogFileAt(root_);
  EXPECT_EQ(logDir_ + "korvfwup001.log", szFwuplog);
}

TEST_F(UpdateLogTest, CounterGrowsPastThreeDigits) {
  makeLogDir();
  writeFile(logDir_ + "korvfwup.log", "");
  // Takes all thousand names up to 999. %03d sets a minimum width, not a maximum, so the next
  // number simply prints as 1000.
  for (int n = 1; n <= 999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "korvfwup%03d.log", n);
    writeFile(logDir_ + name, "");
  }
  initLogFileAt(root_);
  EXPECT_EQ(logDir_ + "korvfwup1000.log", szFwuplog);
  EXPECT_EQ("Korvane Firmware Update Log.\n\n", readFile(szFwuplog));
}

// A dangling link looks free to a status query; the exclusive creation must refuse it
// instead of creating the file it points at.
TEST_F(UpdateLogTest, PlantedLinkIsNotFollowed) {
  makeLogDir();
  std::string target = root_ + "/victim";
  ASSERT_EQ(0, symlink(target.c_str(), (logDir_ + "korvfwup.log").c_str()));
  initLogFileAt(root_);
  EXPECT_EQ(logDir_ + "korvfwup001.log", szFwuplog);
  // exists follows links, so this would be true if the log had been created through the link.
  EXPECT_FALSE(exists(target));
  EXPECT_EQ("Korvane Firmware Update Log.\n\n", readFile(szFwuplog));
}

TEST_F(UpdateLogTest, FallsBackToTheWorkingDirectory) {
  // A regular file in place of the directory makes the chain impossible to create, even for root.
  // The name search then starts afresh in the working directory, and szFwuplog becomes a relative
  // name.
  writeFile(root_ + "/var", "not a directory");
  initLogFileAt(root_);
  EXPECT_EQ("korvfwup.log", szFwuplog);
  EXPECT_EQ("Korvane Firmware Update Log.\n\n", readFile(dir_.path() + "/korvfwup.log"));

  initLogFileAt(root_);
  EXPECT_EQ("korvfwup001.log", szFwuplog);
  EXPECT_TRUE(exists(dir_.path() + "/korvfwup001.log"));
}

TEST_F(UpdateLogTest, LogThatCannotBeCreatedIsReportedOnTheConsole) {
  // A removed working directory refuses every new file, whoever runs the test.
  std::string gone = dir_.path() + "/gone";
  std::filesystem::create_directory(gone);
  std::filesystem::current_path(gone);
  std::filesystem::remove(gone);
  writeFile(root_ + "/var", "not a directory");

  ConsoleCapture cap;
  initLogFileAt(root_);
  writetoLog("after\n", true);
  std::string console = cap.take();
  std::filesystem::current_path(dir_.path());

  // The failed initialization does not stop later messages: the text is still echoed, and its own
  // failed append is reported after it.
  EXPECT_EQ(
      "Error! Unable to initialize log file.\n"
      "after\n"
      "Error! Unable to write to log file.\n",
      console);
}

// Messages are data, not formats, so percent signs come out untouched. With writetoLogf only the
// format is expanded, and a "%s" passed as an argument stays as it is. The part logged with false
// is missing from the console, which is why "no line end" runs straight into "value 7" there, and
// the null message adds nothing to either.
TEST_F(UpdateLogTest, MessagesAreAppendedUnchanged) {
  ConsoleCapture cap;
  writetoLog("100% done %s %d %n\n", true);
  writetoLog(std::string("no line end"), true);
  writetoLog(" then more\n", false);
  writetoLog(static_cast<const char*>(nullptr), true);
  writetoLogf(true, "value %d of %s\n", 7, "%s");
  EXPECT_EQ(
      "100% done %s %d %n\n"
      "no line endvalue 7 of %s\n",
      cap.take());
  EXPECT_EQ(
      "100% done %s %d %n\n"
      "no line end then more\n"
      "value 7 of %s\n",
      dir_.log());
}

TEST_F(UpdateLogTest, NullMessageCreatesNothing) {
  writetoLog(static_cast<const char*>(nullptr), false);
  // Opening the log for appending would have created it, so its absence shows that a null message
  // never gets that far.
  EXPECT_FALSE(exists(szFwuplog));
}

TEST_F(UpdateLogTest, SilentModeKeepsEverythingOffTheConsole) {
  bSilent = true;
  ConsoleCapture cap;
  writetoLog("to the file\n", true);
  // Opening a file does not create its directory, so this path makes the append fail. Silent mode
  // has to hold back that error as well as the echo.
  szFwuplog = dir_.path() + "/missing/x.log";
  writetoLog("lost\n", true);
  EXPECT_EQ("", cap.take());
  EXPECT_EQ("to the file\n", readFile(dir_.path() + "/test.log"));
}

TEST_F(UpdateLogTest, FailedAppendIsReportedAfterTheEcho) {
  szFwuplog = dir_.path() + "/missing/x.log";
  ConsoleCapture cap;
  writetoLog("shown\n", true);
  // The message itself is not echoed, but its failure is still reported, hence the second error
  // line.
  writetoLog("hidden\n", false);
  EXPECT_EQ(
      "shown\n"
      "Error! Unable to write to log file.\n"
      "Error! Unable to write to log file.\n",
      cap.take());
}

// A message that does not reach the file whole is reported like a failed open and marks
// the log incomplete; the echo comes first, as before.
TEST_F(UpdateLogTest, FailedOrShortWriteIsReportedAndMarksTheLog) {
  struct Row {
    const char* name;
    bool silent;
    bool toConsole;
    const char* console;
  };
  // The error line depends on silent mode alone: the log-only row shows it without the message,
  // while the silent row shows neither although it asks for the echo.
  const Row rows[] = {
      {"echoed", false, true, "message\nError! Unable to write to log file.\n"},
      {"log only", false, false, "Error! Unable to write to log file.\n"},
      {"silent", true, true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const char* fault : {"full device", "short write"}) {
      SCOPED_TRACE(fault);
      bSilent = row.silent;
      bLogIncomplete = false;
      szFwuplog = dir_.path() + "/test.log";
      // Each pass starts again from exactly four bytes, which the size limit below relies on.
      std::remove(szFwuplog.c_str());
      writeFile(szFwuplog, "1234");
      std::string console;
      {
        ConsoleCapture cap;
        if (std::string(fault) == "full device") {
          // This device can be opened, but every write to it fails as if the disk were full.
          szFwuplog = "/dev/full";
          writetoLog("message\n", row.toConsole);
        } else {
          // The file already holds "1234", so a limit of 6 leaves room for two bytes of
          // "message\n" and the file ends as "1234me". The limit ends with this block, before
          // take() flushes standard output, because it would cut the capture file too.
          FileSizeLimit limit(6);
          writetoLog("message\n", row.toConsole);
        }
        console = cap.take();
      }
      EXPECT_EQ(row.console, console);
      EXPECT_TRUE(bLogIncomplete);
    }
    // The short write is the last fault in the inner loop, so its result is what remains here.
    EXPECT_EQ("1234me", readFile(dir_.path() + "/test.log"));
  }
}

TEST_F(UpdateLogTest, FailedOpenAlsoMarksTheLogAndWholeWritesDoNot) {
  writetoLog("kept\n", false);
  EXPECT_FALSE(bLogIncomplete);
  szFwuplog = dir_.path() + "/missing/x.log";
  ConsoleCapture cap;
  writetoLog("lost\n", false);
  cap.take();
  EXPECT_TRUE(bLogIncomplete);
}

TEST_F(UpdateLogTest, ShortHeaderIsReportedAsAnUninitializedLog) {
  makeLogDir();
  bLogIncomplete = false;
  std::string console = testsupport::consoleThroughPipe([&] {
    // Ten bytes let through only "Korvane Fi" of the header. The file stays behind, and
    // initialization counts as failed.
    FileSizeLimit limit(10);
    initLogFileAt(root_);
  });
  EXPECT_EQ("Error! Unable to initialize log file.\n", console);
  EXPECT_EQ("Korvane Fi", readFile(logDir_ + "korvfwup.log"));
  EXPECT_TRUE(bLogIncomplete);

  // The next run starts with a whole log again.
  initLogFileAt(root_);
  // The flag was still set from the short header, so a successful initialization must have cleared
  // it.
  EXPECT_FALSE(bLogIncomplete);
}

// A trailing slash asks for a directory: "folder/" is found, but "plain/" is not, although plain
// exists. The relative names resolve inside the fixture's scratch directory.
TEST_F(UpdateLogTest, FileExistCoversEveryKindOfFile) {
  writeFile("plain", "");
  std::filesystem::create_directory("folder");
  EXPECT_TRUE(fileExist("plain"));
  EXPECT_TRUE(fileExist("folder"));
  EXPECT_TRUE(fileExist("folder/"));
  EXPECT_FALSE(fileExist("missing"));
  EXPECT_FALSE(fileExist("plain/"));
}

}  // namespace
