// The run's side of package verification: the names it writes itself, the digests its
// image writes report.
#include "main/verified_package.h"

#include <gtest/gtest.h>

#include <vector>

#include "log/run_results.h"
#include "test_support.h"

namespace {

// Near misses fix the edges of the rule. A numbered log with three digits (korvfwup001.log) or a
// report with four (korvfwup1000.json) is the run's own, but korvfwup01.log with two digits is
// not.
TEST(VerifiedPackageTest, TheRunsOwnNamesNeedNoListing) {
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
  // These must be listed in the manifest, even where a name starts like the run's own or ends in
  // .bak or .tmp.
  const char* const package[] = {
      "vtrflsh2",          "nicflash",       "BuildVersion.txt", "7A2Cbc.bin",
      "korvfwup.log.bak",  "korvfwup01.log", "korvfwupx.log",    "korvfwup.txt",
      "korvfwup-last.log", ".korvfwup.json", "notes.tmp",        "SHA256SUMS.bak",
  };
  for (const char* name : package) EXPECT_FALSE(isNameTheRunWrites(name)) << name;
}

TEST(VerifiedPackageTest, ImageWritesTakeTheManifestsDigest) {
  const char* argv[] = {"nicflash"};
  recordRunStart("1.0.64", 1, argv);
  recordRunMode("update", 0, true);
  std::vector<Device> records = {testsupport::makeDevice("7A2C", "001018EB0004")};
  DeviceHeadTail list;
  // A list of one: head and tail point at the same element of records, so the vector must not grow
  // while the list is in use.
  list.head = list.tail = &records[0];
  recordDiscovery(&list);
  ResultPackage package;
  package.manifest = "verified";
  package.digests = {{"7A2Cbc.bin", std::string(64, 'c')}};
  recordPackage(package);
  recordImage(&records[0], ResultImage{"bc", "7A2Cbc.bin", false, "updated", 0});
  // No digest is recorded under this name, so the image is kept with an empty sha256.
  recordImage(&records[0], ResultImage{"mba", "7A2Cmba.bin", false, "file-missing", std::nullopt});
  const std::vector<ResultImage>& images = runResults.adapters[0].update->images;
  ASSERT_EQ(2u, images.size());
  EXPECT_EQ(std::string(64, 'c'), images[0].sha256.value_or("null"));
  EXPECT_FALSE(images[1].sha256.has_value());
  // runResults outlives the test, so another start is recorded last, after the final use of the
  // images reference.
  recordRunStart("1.0.64", 1, argv);
}

}  // namespace
