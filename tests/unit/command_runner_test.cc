// The command runner with the real shell and a scripted one: texts, codes, skip rule, helpers.
#include "exec/command_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_checks.h"
#include "exec/file_trust.h"
#include "exec/response_files.h"
#include "log/run_results.h"
#include "nicflash/globals.h"
#include "test_support.h"

namespace {

using testsupport::ConsoleCapture;
using testsupport::exitStatus;
using testsupport::readFile;
using testsupport::ScopedTestDir;
using testsupport::ScriptedShell;
using testsupport::writeFile;

// Each test works in a directory of its own. The tmp directory below it is needed by the marker
// tests, and it can be made in the constructor body because dir_ is already built when that body
// runs.
class CommandRunnerTest : public ::testing::Test {
 protected:
  CommandRunnerTest() { std::filesystem::create_directory(dir_.path() + "/tmp"); }
  std::string markerPath() const { return dir_.path() + "/tmp/zvsupdbg-no-f-update.txt"; }

  ScopedTestDir dir_;
};

TEST_F(CommandRunnerTest, RealShellExitZero) {
  ConsoleCapture cap;
  // The log holds the announcement and the result, the console the result alone, followed by one
  // more line end.
  EXPECT_EQ(0, SYSTEM("exit 0"));
  EXPECT_EQ("Command \"exit 0\" returned code: 0\n \n", cap.take());
  EXPECT_EQ(
      "\nAbout to execute: \"exit 0\"\n"
      "Command \"exit 0\" returned code: 0\n ",
      dir_.log());
}

TEST_F(CommandRunnerTest, RealShellExitCodeIsShownConverted) {
  ConsoleCapture cap;
  int raw = SYSTEM(std::string("exit 95"));
  // The return value is the raw wait status, with the exit code in its high byte: 95 * 256 =
  // 24320. The printed text already shows the converted 95, so callers that compare exit codes
  // have to convert first.
  EXPECT_EQ(24320, raw);
  EXPECT_EQ(95, convert_return_code(raw));
  EXPECT_EQ("Command \"exit 95\" returned code: 95\n \n", cap.take());
  EXPECT_EQ(
      "\nAbout to execute: \"exit 95\"\n"
      "Command \"exit 95\" returned code: 95\n ",
      dir_.log());
}

TEST_F(CommandRunnerTest, RealShellKilledBySignal) {
  ConsoleCapture cap;
  // The shell expands $$ to its own process number and so kills itself. The signal number 9 then
  // becomes 128 + 9 = 137, as shells report it.
  int raw = SYSTEM("kill -9 $$");
  EXPECT_EQ(137, convert_return_code(raw));
  EXPECT_EQ("Command \"kill -9 $$\" returned code: 137\n \n", cap.take());
}

TEST_F(CommandRunnerTest, RealShellMissingCommand) {
  ConsoleCapture cap;
  // Here the shell does start and itself reports 127 for the unknown command. Its own error text
  // is sent away so that it does not mix with the test output.
  int raw = SYSTEM("./no-such-tool-here 2>/dev/null");
  EXPECT_EQ(127, convert_return_code(raw));
  EXPECT_EQ("Command \"./no-such-tool-here 2>/dev/null\" returned code: 127\n \n", cap.take());
}

TEST_F(CommandRunnerTest, RedirectionsAreTheShells) {
  ConsoleCapture cap;
  // The child appends to the same log that the runner writes. Its line lands between announcement
  // and result only if the announcement has reached the file before the child starts.
  EXPECT_EQ(0, SYSTEM("echo from the child >>" + szFwuplog));
  EXPECT_EQ("\nAbout to execute: \"echo from the child >>" + szFwuplog + "\"\n" +
                "from the child\n"
                "Command \"echo from the child >>" +
                szFwuplog + "\" returned code: 0\n ",
            dir_.log());
}

TEST_F(CommandRunnerTest, BufferedConsoleTextComesBeforeTheChildsOutput) {
  ConsoleCapture cap;
  // This text still waits in the buffer of stdout when the command starts. Without a flush before
  // the shell runs, "child" would come out ahead of "progress".
  std::fputs("progress ", stdout);
  SYSTEM("echo child");
  EXPECT_EQ(
      "progress child\n"
      "Command \"echo child\" returned code: 0\n \n",
      cap.take());
}

// Whatever the caller's search path, the children's is the system's own: an rm that is not
// found leaves files behind, and one planted first in the path would run as root.
TEST_F(CommandRunnerTest, ChildrenGetTheSystemSearchPathWhateverTheCallers) {
  const char* saved = std::getenv("PATH");
  const std::string savedPath = saved != nullptr ? saved : "";
  std::filesystem::create_directory("planted");
  writeFile("planted/rm", "#!/bin/sh\ntouch planted-rm-ran\n");
  chmod("planted/rm", 0755);
  const std::string planted = dir_.path() + "/planted:/usr/bin:/bin";
  // The cast gives the null pointer the same type as the other values; a bare nullptr would leave
  // the loop's list without a common type. Null stands for an unset variable, which differs from
  // an empty one.
  for (const char* value : {static_cast<const char*>(nullptr), "", "/nonexistent", planted.c_str()}) {
    SCOPED_TRACE(value == nullptr ? "unset" : value);
    if (value == nullptr) {
      unsetenv("PATH");
    } else {
      setenv("PATH", value, 1);
    }
    writeFile("stale", "x");
    ConsoleCapture cap;
    // The removal runs rm by its bare name, so it depends on the search path. With /nonexistent in
    // force rm would not be found, and with the planted directory first the fake rm would run and
    // leave its own file.
    deleteFile("stale");
    SYSTEM("echo \"$PATH\" >seen");
    cap.take();
    EXPECT_FALSE(testsupport::exists("stale"));
    EXPECT_FALSE(testsupport::exists("planted-rm-ran"));
    EXPECT_EQ("/usr/sbin:/usr/bin:/sbin:/bin\n", readFile("seen"));
  }
  setenv("PATH", savedPath.c_str(), 1);
}

TEST_F(CommandRunnerTest, NoShellGives127) {
  // A reply of -1 is what system() returns when no child could be created. The raw -1 comes back
  // to the caller, while the text shows 127.
  ScriptedShell shell([](const std::string&) { return -1; });
  ConsoleCapture cap;
  EXPECT_EQ(-1, SYSTEM("./vtrflsh2 <q >devices"));
  EXPECT_EQ("Command \"./vtrflsh2 <q >devices\" returned code: 127\n \n", cap.take());
}

TEST(ConvertReturnCodeTest, RawStatusToExitCode) {
  // A status below 128 that is not zero means death by a signal, so 9 gives 137, while a normal
  // exit has its code shifted up by eight bits.
  struct Row {
    int raw;
    int code;
  };
  const Row rows[] = {
      {0, 0},
      {exitStatus(1), 1},
      {exitStatus(35), 35},
      {exitStatus(70), 70},
      {exitStatus(95), 95},
      {exitStatus(255), 255},
      {9, 137},   // killed by SIGKILL
      {15, 143},  // killed by SIGTERM
      {-1, 127},  // no shell
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.raw);
    EXPECT_EQ(row.code, convert_return_code(row.raw));
  }
}

TEST_F(CommandRunnerTest, MessagesAreCutAt1022Characters) {
  ScriptedShell shell;
  std::string command(1100, 'x');
  ConsoleCapture cap;
  SYSTEM(command);
  std::string console = cap.take();
  // The limit counts the fixed words as well: the announcement opens with 20 characters and keeps
  // 1002 of the x's, the result opens with 9 and keeps 1013. The closing quote, the return code
  // and the line end are cut off; the console still adds its own line end.
  std::string announce = ("\nAbout to execute: \"" + command).substr(0, 1022);
  std::string result = ("Command \"" + command).substr(0, 1022);
  EXPECT_EQ(result + "\n", console);
  EXPECT_EQ(announce + result, dir_.log());
}

TEST_F(CommandRunnerTest, MarkerSkipsImageWritesOnly) {
  writeFile(markerPath(), "");
  ScriptedShell shell;
  bSilent = true;  // the skip texts ignore silent mode
  ConsoleCapture cap;
  // A skipped command counts as successful with 0, so callers go on as if the image had been
  // written. The announcement is logged before the skip is decided.
  EXPECT_EQ(0, SYSTEM("./vtrflsh2 AA upgrade -noreset -ib x.bin >>log"));
  EXPECT_EQ(
      "\nSkipping command: \"./vtrflsh2 AA upgrade -noreset -ib x.bin >>log\"\n"
      "\n"
      "Skipping command ./vtrflsh2 AA upgrade -noreset -ib x.bin >>log\n",
      cap.take());
  EXPECT_EQ(
      "\nAbout to execute: \"./vtrflsh2 AA upgrade -noreset -ib x.bin >>log\"\n"
      "\nSkipping command: \"./vtrflsh2 AA upgrade -noreset -ib x.bin >>log\"\n",
      dir_.log());
  EXPECT_TRUE(shell.commands().empty());

  ConsoleCapture quiet;
  // With the marker still in place, a listing runs as usual. So does "Upgrade", since the word is
  // compared with its case.
  SYSTEM("./vtrflsh2 AA dir >AA");
  SYSTEM("./vtrflsh2 AA Upgrade -noreset -ib x.bin");
  // This must be an ASSERT, because the next lines index into the list.
  ASSERT_EQ(2u, shell.commands().size());
  EXPECT_EQ("./vtrflsh2 AA dir >AA", shell.commands()[0]);
  EXPECT_EQ("./vtrflsh2 AA Upgrade -noreset -ib x.bin", shell.commands()[1]);
}

// The marker sits in a directory anyone can write to; only a plain file of ours counts.
TEST_F(CommandRunnerTest, MarkerThatIsNotOursIsIgnored) {
  const std::string upgrade = "./vtrflsh2 AA upgrade -noreset -ib x.bin";
  // The lambdas capture nothing, so they convert to plain function pointers, and what they need
  // comes in as arguments.
  struct Row {
    const char* name;
    void (*plant)(const std::string& marker, const std::string& dir);
  };
  const Row rows[] = {
      {"absent", [](const std::string&, const std::string&) {}},
      {"symlink to a plain file",
       [](const std::string& marker, const std::string& dir) {
         writeFile(dir + "/real", "");
         ASSERT_EQ(0, symlink((dir + "/real").c_str(), marker.c_str()));
       }},
      {"directory",
       [](const std::string& marker, const std::string&) { std::filesystem::create_directory(marker); }},
      {"fifo",
       [](const std::string& marker, const std::string&) { ASSERT_EQ(0, mkfifo(marker.c_str(), 0644)); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // remove_all clears whatever the previous row planted, directories included, and takes a
    // symlink away without touching its target.
    std::filesystem::remove_all(markerPath());
    row.plant(markerPath(), dir_.path());
    EXPECT_FALSE(is_file_present("zvsupdbg-no-f-update.txt"));
    ScriptedShell shell;
    ConsoleCapture quiet;
    SYSTEM(upgrade);
    EXPECT_EQ(1u, shell.commands().size());
  }
}

TEST_F(CommandRunnerTest, MarkerOwnedBySomeoneElseIsIgnored) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
  writeFile(markerPath(), "");
  ASSERT_EQ(0, chown(markerPath().c_str(), 12345, 12345));
  EXPECT_FALSE(is_file_present("zvsupdbg-no-f-update.txt"));
  // Giving the file back and finding it accepted shows that the owner alone made the difference.
  ASSERT_EQ(0, chown(markerPath().c_str(), geteuid(), getegid()));
  EXPECT_TRUE(is_file_present("zvsupdbg-no-f-update.txt"));
}

TEST_F(CommandRunnerTest, DeleteFileRunsRmOnlyForExistingFiles) {
  ConsoleCapture cap;
  deleteFile("missing");
  EXPECT_EQ("", cap.take());
  // For a missing file no command is announced, so the log is not even created.
  EXPECT_FALSE(testsupport::exists(szFwuplog));

  writeFile("AABBCCDDEEFF", "listing");
  ConsoleCapture cap2;
  deleteFile(std::string("AABBCCDDEEFF"));
  EXPECT_EQ("Command \"rm AABBCCDDEEFF\" returned code: 0\n \n", cap2.take());
  EXPECT_FALSE(testsupport::exists("AABBCCDDEEFF"));
  EXPECT_EQ(
      "\nAbout to execute: \"rm AABBCCDDEEFF\"\n"
      "Command \"rm AABBCCDDEEFF\" returned code: 0\n ",
      dir_.log());
}

// A file that rm leaves (a directory at the name, a failing rm) stays a warning of the log
// and an entry of files_left, in the order of the removals; a removed one is neither.
TEST_F(CommandRunnerTest, FileThatStaysAfterItsRmIsWarnedAndListed) {
  // runResults is shared by the whole program. It is emptied first so that only this test's files
  // are listed, and again at the end so that none reach the next test.
  runResults = RunResults{};
  std::filesystem::create_directory("devices");
  writeFile("q", "q\n");
  writeFile("AABBCCDDEEFF", "listing");
  ConsoleCapture cap;
  // rm without -r refuses a directory and returns 1, which gives a file that stays after a failed
  // command.
  deleteFile("devices");
  deleteFile("AABBCCDDEEFF");
  {
    // This shell claims success and removes nothing. The warning is still expected, so it has to
    // come from looking for the file afterwards, not from the return code.
    ScriptedShell shell([](const std::string&) { return 0; });
    deleteFile("q");
  }
  const std::string console = cap.take();
  EXPECT_EQ(std::string::npos, console.find("Warning"));
  const std::string log = dir_.log();
  EXPECT_NE(std::string::npos, log.find("Command \"rm devices\" returned code: 1\n "
                                        "Warning: temporary file devices could not be removed.\n"));
  EXPECT_NE(std::string::npos, log.find("Command \"rm q\" returned code: 0\n "
                                        "Warning: temporary file q could not be removed.\n"));
  // The name itself does appear in the logged rm command, so the search includes the word "file"
  // from the warning.
  EXPECT_EQ(std::string::npos, log.find("file AABBCCDDEEFF"));
  EXPECT_EQ((std::vector<std::string>{"devices", "q"}), runResults.filesLeft);
  runResults = RunResults{};
}

TEST_F(CommandRunnerTest, ResponseFilesHoldTwoBytes) {
  // The longer old content must be replaced as a whole; overwriting only its start would leave
  // "mething longer" behind the answer.
  writeFile("q", "something longer");
  EXPECT_TRUE(createQuitFile());
  EXPECT_TRUE(create_yes_response_file());
  EXPECT_EQ("q\n", readFile("q"));
  EXPECT_EQ("y\n", readFile("y"));
  EXPECT_EQ(1, file_exists("q"));
  EXPECT_EQ(0, file_exists("missing"));
}

TEST_F(CommandRunnerTest, ResponseFileThatCannotBeWrittenIsReported) {
  // A directory at the name makes the open fail even for root, which a file without write
  // permission would not.
  std::filesystem::create_directory("q");
  std::filesystem::create_directory("y");
  ConsoleCapture cap;
  EXPECT_FALSE(createQuitFile());
  EXPECT_FALSE(create_yes_response_file());
  EXPECT_EQ(
      "Error! Cannot create temporary file \"q\".\n"
      "Error! Cannot create temporary file \"y\".\n",
      cap.take());
  EXPECT_EQ(
      "Error! Cannot create temporary file \"q\".\n"
      "Error! Cannot create temporary file \"y\".\n",
      dir_.log());
}

TEST_F(CommandRunnerTest, ResponseFileWhoseWriteFailsIsNotLeftBehind) {
  // The open succeeds, the write comes back short: no half-written answer may stay.
  szFwuplog = "/dev/null";
  // The size limit applies to regular files, so the console goes through a pipe and the log to
  // /dev/null. Otherwise their own text would be cut as well.
  std::string console = testsupport::consoleThroughPipe([] {
    // The answer "q" and its line end take two bytes. A limit of one lets the file be created and
    // its first byte written, then stops the second.
    testsupport::FileSizeLimit limit(1);
    EXPECT_FALSE(createQuitFile());
  });
  EXPECT_EQ(
      "Error! Cannot create temporary file \"q\".\n"
      "Command \"rm q\" returned code: 0\n \n",
      console);
  EXPECT_FALSE(testsupport::exists("q"));
}

// A link or special file planted at the name is never written through, nor removed.
TEST_F(CommandRunnerTest, ResponseFilesAreNeverWrittenThroughALinkOrIntoAFifo) {
  writeFile("decoy", "keep");
  std::filesystem::create_symlink("decoy", "q");
  // Nobody reads this fifo, so a plain blocking open for writing would hang the test instead of
  // failing it.
  ASSERT_EQ(0, mkfifo("y", 0600));
  ConsoleCapture cap;
  EXPECT_FALSE(createQuitFile());
  EXPECT_FALSE(create_yes_response_file());
  EXPECT_EQ(
      "Error! Cannot create temporary file \"q\".\n"
      "Error! Cannot create temporary file \"y\".\n",
      cap.take());
  EXPECT_EQ("keep", readFile("decoy"));
  EXPECT_TRUE(std::filesystem::is_symlink("q"));
  EXPECT_TRUE(std::filesystem::is_fifo("y"));

  std::filesystem::remove("q");
  // /dev/full can be opened, but writes to it fail. If the link were followed, the failure would
  // come at the write, and the cleanup of a half-written file would remove the link. The link
  // still being there shows that the refusal came earlier.
  std::filesystem::create_symlink("/dev/full", "q");
  ConsoleCapture again;
  EXPECT_FALSE(createQuitFile());
  EXPECT_EQ("Error! Cannot create temporary file \"q\".\n", again.take());
  EXPECT_TRUE(std::filesystem::is_symlink("q"));
}

}  // namespace
