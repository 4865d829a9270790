// The run's side of package verification: the digests its image writes report.
#include "main/verified_package.h"

#include <gtest/gtest.h>

#include <vector>

#include "log/run_results.h"
#include "test_support.h"

namespace {

TEST(VerifiedPackageTest, ImageWritesTakeTheManifestsDigest) {
  const char* argv[] = {"nicflash"};
  recordRunStart("1.0.64", 1, argv);
  recordRunMode("update", 0, true);
  std::vector<Device> records = {testsupport::makeDevice("7A2C", "001018EB0004")};
  DeviceHeadTail list;
  list.head = list.tail = &records[0];
  recordDiscovery(&list);
  ResultPackage package;
  package.manifest = "verified";
  package.digests = {{"7A2Cbc.bin", std::string(64, 'c')}};
  recordPackage(package);
  recordImage(&records[0], ResultImage{"bc", "7A2Cbc.bin", false, "updated", 0});
  recordImage(&records[0], ResultImage{"mba", "7A2Cmba.bin", false, "file-missing", std::nullopt});
  const std::vector<ResultImage>& images = runResults.adapters[0].update->images;
  ASSERT_EQ(2u, images.size());
  EXPECT_EQ(std::string(64, 'c'), images[0].sha256.value_or("null"));
  EXPECT_FALSE(images[1].sha256.has_value());
  recordRunStart("1.0.64", 1, argv);
}

}  // namespace
