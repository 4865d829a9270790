// The names of the log directory: made and parsed in one place, and the temporary name
// the atomic replace writes is the one the parse knows.
#include "nicflash/log_files.h"

#include <gtest/gtest.h>

#include "base/safe_file_io.h"

namespace {

TEST(LogFilesTest, NamesAndTheirNumbers) {
  EXPECT_EQ(logFileName(0), "korvfwup.log");
  EXPECT_EQ(logFileName(7), "korvfwup007.log");
  EXPECT_EQ(logFileName(1000), "korvfwup1000.log");
  EXPECT_EQ(resultsFileName(0), "korvfwup.json");
  EXPECT_EQ(resultsFileName(42), "korvfwup042.json");
  EXPECT_EQ(resultsLinkName(), "korvfwup-last.json");

  struct Row {
    std::string name;
    LogFileKind kind;
    unsigned long number;
  };
  const Row rows[] = {
      {logFileName(0), LogFileKind::kLog, 0},
      {logFileName(999), LogFileKind::kLog, 999},
      {logFileName(1000), LogFileKind::kLog, 1000},
      {resultsFileName(3), LogFileKind::kResults, 3},
      {"korvfwup000.json", LogFileKind::kResults, 0},
      {resultsLinkName(), LogFileKind::kResultsLink, 0},
      {temporaryResultsName(resultsFileName(0), 4242, 0), LogFileKind::kTemporaryResults, 4242},
      {temporaryResultsName(resultsFileName(12), 17, 99), LogFileKind::kTemporaryResults, 17},
      {temporaryResultsName(resultsLinkName(), 4242, 3), LogFileKind::kTemporaryResults, 4242},
  };
  for (const Row& row : rows) {
    LogFileKind kind{};
    unsigned long number = 99999;
    ASSERT_TRUE(parseFileName(row.name, &kind, &number)) << row.name;
    EXPECT_EQ(kind, row.kind) << row.name;
    EXPECT_EQ(number, row.number) << row.name;
  }
}

TEST(LogFilesTest, OtherNamesAreNoneOfThem) {
  const char* const others[] = {
      "korvfwup01.log",
      "korvfwupx.log",
      "korvfwup.txt",
      "korvfwup.log.bak",
      "korvfwup-last.log",
      "korvfwup",
      "Korvfwup.log",
      "korvfwup-1.json",
      "korvfwup12345678901.log",
      ".korvfwup.json",
      ".korvfwup.json.tmp",
      ".korvfwup.json.12.tmp",
      ".korvfwup.json.x.0.tmp",
      ".korvfwup.log.12.0.tmp",
      ".notes.json.12.0.tmp",
      ".tmp",
      "..12.0.tmp",
      "notes.json",
  };
  for (const char* name : others) {
    LogFileKind kind{};
    unsigned long number = 0;
    EXPECT_FALSE(parseFileName(name, &kind, &number)) << name;
  }
}

TEST(LogFilesTest, TheResultsPatternTakesCopiesNamedAfterTheResultsFiles) {
  for (const char* name : {"korvfwup.json", "korvfwup007.json", "korvfwup-last.json", "korvfwup-old.json"})
    EXPECT_TRUE(matchesResultsPattern(name)) << name;
  for (const char* name :
       {"korvfwup.log", "korvfwup.json.bak", "Korvfwup.json", ".korvfwup.json", "notes.json"})
    EXPECT_FALSE(matchesResultsPattern(name)) << name;
}

TEST(LogFilesTest, TheAtomicReplaceWritesTheTemporaryNameTheParseKnows) {
  EXPECT_EQ(temporaryResultsName(resultsFileName(5), 321, 2), temporaryNameFor(resultsFileName(5), 321, 2));
  EXPECT_EQ(temporaryResultsName(resultsLinkName(), 321, 0), temporaryNameFor(resultsLinkName(), 321, 0));
}

}  // namespace
