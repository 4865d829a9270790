// Driver and firmware eligibility, and the driver version ordering behind it.
#include "adapters/eligibility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/text_format.h"
#include "nicflash/adapter_ids.h"
#include "test_support.h"

namespace {

// The driver gate concerns the configured devices only; a device outside both lists.
constexpr const char* kOtherDid = "7A2C";

std::string minDriverDid(int index, bool upper) {
  return strprintf(upper ? "%X" : "%x", kAdapterIds.min_driver_device_ids[index]);
}

Device withDriver(const std::string& did, const std::string& driver) {
  Device dev = testsupport::makeDevice(did, "001018AABB01");
  dev.szDriverVer = driver;
  return dev;
}

TEST(Eligibility, OtherDeviceIsOutsideTheConfiguredLists) {
  const auto& ids = kAdapterIds.min_driver_device_ids;
  ASSERT_EQ(ids.end(), std::find(ids.begin(), ids.end(), 0x7A2Cu));
  ASSERT_NE(0x7A2Cu, kAdapterIds.min_firmware_device_id);
  EXPECT_STREQ("1.6.6b", kAdapterIds.ptr_minimum_driver_level);
}

TEST(Eligibility, DriverOfAConfiguredDeviceIsComparedAsAVersion) {
  struct Row {
    const char* driver;
    int expected;
  };
  // "1.6.10" is above the minimum: each part compares by its number first.
  const Row rows[] = {
      {"1.6.6b", 0},  {"1.6.6B", 0},   {"1.6.6c", 0}, {"1.7", 0},   {"1.6.10", 0}, {"2", 0},
      {"1.06.6b", 0}, {"1.6.6b.1", 0}, {"1.6.6", 1},  {"1.5.9", 1}, {"1.6", 1},    {"1.6.6a", 1},
      {"0.9.9z", 1},  {"", 1},         {"NA", 2},     {"na", 2},    {"Na", 2},     {"nA", 2},
  };
  for (int index = 0; index < 2; ++index) {
    for (const Row& row : rows) {
      SCOPED_TRACE(minDriverDid(index, true) + " driver " + row.driver);
      Device dev = withDriver(minDriverDid(index, true), row.driver);
      EXPECT_EQ(row.expected, is_valid_driver(&dev));
    }
  }
}

TEST(Eligibility, DriverOfAnyOtherDeviceOnlyNeedsToBePresent) {
  const char* drivers[] = {"1.6.6", "0.1", "1.6.10", "garbage", ""};
  for (const char* driver : drivers) {
    SCOPED_TRACE(driver);
    Device dev = withDriver(kOtherDid, driver);
    EXPECT_EQ(0, is_valid_driver(&dev));
  }
  Device down = withDriver(kOtherDid, "na");
  EXPECT_EQ(2, is_valid_driver(&down));
}

TEST(Eligibility, DeviceIdIsReadAsHexadecimalLikeStrtoul) {
  // Every spelling that strtoul reads as the configured ID gets the driver gate:
  // lower and upper case hex digits ("abcd" and "ABCD") are the same number.
  const std::string spellings[] = {minDriverDid(0, false), minDriverDid(0, true),
                                   "0x" + minDriverDid(0, false), " " + minDriverDid(0, true),
                                   minDriverDid(0, true) + "zz"};
  for (const std::string& did : spellings) {
    SCOPED_TRACE(did);
    Device dev = withDriver(did, "1.5.9");
    EXPECT_EQ(1, is_valid_driver(&dev));
  }
  // A text without digits reads as 0, which is no configured ID.
  Device none = withDriver("zz", "1.5.9");
  EXPECT_EQ(0, is_valid_driver(&none));
}

TEST(Eligibility, DriverVersionOrdering) {
  struct Row {
    const char* a;
    const char* b;
    int sign;
  };
  const Row rows[] = {
      {"1.6.6b", "1.6.6B", 0},
      {"1.6.6b", "1.6.10", -1},
      {"1.6.6", "1.6.6b", -1},     // the rest of a part counts after its number
      {"1.6.6b", "1.6.6b.0", -1},  // a missing part is lower
      {"1.6.6b", "1.6.6c", -1},
      {"10.0", "9.9", 1},
      {"1.6.006b", "1.6.6b", 0},
      {"1.99999999999999999999", "1.99999999999999999998", 1},
      {"1.6.6-k", "1.6.6-K", 0},
      {"", "", 0},
      {"", "1", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
    int forward = compareDriverVersions(row.a, row.b);
    int backward = compareDriverVersions(row.b, row.a);
    EXPECT_EQ(row.sign, (forward > 0) - (forward < 0));
    EXPECT_EQ(-row.sign, (backward > 0) - (backward < 0));
  }
}

TEST(Eligibility, FirmwareIsMissingOnlyWhenBootcodeAndMfwAreBothAbsent) {
  struct Row {
    const char* bootCode;
    const char* mfw;
    int expected;
  };
  const Row rows[] = {
      {"NA", "NA", 2}, {"na", "Na", 2}, {"7.10.1", "NA", 0}, {"NA", "7.10.3", 0}, {"0.0.1", "0.0.1", 0},
  };
  const std::string dids[] = {kOtherDid, strprintf("%X", kAdapterIds.min_firmware_device_id),
                              minDriverDid(1, true)};
  for (const std::string& did : dids) {
    for (const Row& row : rows) {
      SCOPED_TRACE(did + " bootcode " + row.bootCode + " mfw " + row.mfw);
      Device dev = testsupport::makeDevice(did, "001018AABB01");
      dev.szBootCode = row.bootCode;
      dev.szMFW = row.mfw;
      EXPECT_EQ(row.expected, is_valid_firmware(&dev));
    }
  }
}

}  // namespace
