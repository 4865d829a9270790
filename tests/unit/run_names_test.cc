// The names a run writes itself, which a package need not list.
#include "safety/run_names.h"

#include <gtest/gtest.h>

namespace {

TEST(RunNamesTest, TheRunsOwnNamesNeedNoListing) {
  // The number in a log or report name may have three digits or more: 001 and 1000 both count.
  const char* const own[] = {
      "q",
      "devices",
      "nv.bak",
      "001018EB0004",
      "001018EB0004_VPD_V0_Data1.log",
      "korvfwup.log",
      "korvfwup001.log",
      "korvfwup1000.json",
      "korvfwup.json",
      "korvfwup-last.json",
      ".korvfwup.json.4242.0.tmp",
  };
  for (const char* name : own) EXPECT_TRUE(isNameTheRunWrites(name)) << name;
  // Mostly near misses of the names above: korvfwup01.log has two digits where 001 has three,
  // korvfwup-last is matched with .json but not .log, and a .bak or .tmp ending is not enough.
  const char* const package[] = {
      "vtrflsh2",          "nicflash",       "BuildVersion.txt", "7A2Cbc.bin",
      "korvfwup.log.bak",  "korvfwup01.log", "korvfwupx.log",    "korvfwup.txt",
      "korvfwup-last.log", ".korvfwup.json", "notes.tmp",        "SHA256SUMS.bak",
  };
  for (const char* name : package) EXPECT_FALSE(isNameTheRunWrites(name)) << name;
}

}  // namespace
