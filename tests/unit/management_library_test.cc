// The management library's users against a fake function record (PCI identity merge,
// partition MAC correction), and the loader itself in a re-executed copy of this binary.
#include "adapters/management_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "adapters/device_list.h"
#include "adapters/nic_info.h"
#include "adapters/partition_mac.h"
#include "nicflash/adapter_ids.h"
#include "nicflash/globals.h"
#include "test_support.h"

// Checks the code that reads adapter data through a table of library functions, in two ways. Most
// tests install a table of fakes that answer from a scripted FakeLibrary and log each call, so
// both the results and the exact call order can be compared. The loader tests cannot do that in
// one process, so they start this binary again with a changed environment, let the copy make the
// checks, and then inspect its exit status, output and log. In both cases the table or environment
// must be in place before the first library call.
extern char** environ;

namespace {

using testsupport::ConsoleCapture;
using testsupport::ScopedTestDir;

// ---------------------------------------------------------------------------
// A fake library: what it reports, and every call it received, in order.

struct FakeFunction {
  // The key that links the calls: the listing functions hand it out and GetPhyNic looks the
  // function up by it.
  uint32_t handle;
  const char* mac;
  // Zero makes the caller report the driver version as "NA", whatever driverVersion says.
  uint32_t driverState;
  const char* driverVersion;
  ZV_ADAPTER_INFO_EX info;  // what ZVmapiGetPhyNic fills
  uint32_t getPhyNicStatus;
};

// The script for one test. The status fields make a single step fail, and zero means success
// throughout.
struct FakeLibrary {
  std::vector<FakeFunction> functions;
  // Shared by both counting functions, GetNumPhyNic and GetNumPhyNicEx.
  uint32_t numStatus = 0;
  uint32_t allStatus = 0;
  uint32_t handlesStatus = 0;
  bool countOverride = false;  // report countValue instead of the number of functions
  uint32_t countValue = 0;
  std::map<uint32_t, uint32_t> partMacResults;  // value -> result; others give 0
  // Each entry holds the name and the arguments that matter, such as "GetPhyNic 11 v11". Comparing
  // the whole vector also proves which calls were not made.
  std::vector<std::string> calls;
};

// The library's functions take no context argument, so the fakes can reach their script only
// through a global. It must be set before any fake is called.
FakeLibrary* g_fake = nullptr;

// With the override the count can be far larger than the number of functions, which is why the
// fill loops below check both limits.
uint32_t reportedCount() {
  return g_fake->countOverride ? g_fake->countValue : static_cast<uint32_t>(g_fake->functions.size());
}

uint32_t fakeInitialize() {
  g_fake->calls.push_back("Initialize");
  return 0;
}
uint32_t fakeUninitialize() {
  g_fake->calls.push_back("Uninitialize");
  return 0;
}
uint32_t fakeGetNumPhyNic(uint32_t* count) {
  g_fake->calls.push_back("GetNumPhyNic");
  *count = reportedCount();
  // The count is stored even when the status is a failure, so a caller that ignores the status
  // would be caught using it.
  return g_fake->numStatus;
}
uint32_t fakeGetNumPhyNicEx(uint32_t* count) {
  g_fake->calls.push_back("GetNumPhyNicEx");
  *count = reportedCount();
  return g_fake->numStatus;
}
uint32_t fakeGetAllPhyNic(void* entries, uint32_t count) {
  g_fake->calls.push_back("GetAllPhyNic " + std::to_string(count) + (entries != nullptr ? "" : " null"));
  // Filled even on failure: the caller must not use what a failed call left behind.
  auto* out = static_cast<ZV_PHY_NIC_ENTRY*>(entries);
  // With a count of 4096 and one function, one entry is written and the rest of the caller's array
  // stays as it was.
  for (uint32_t i = 0; i < count && i < g_fake->functions.size(); ++i) {
    const FakeFunction& f = g_fake->functions[i];
    out[i].handle = f.handle;
    out[i].driverState = f.driverState;
    // The last byte is left alone, so text that fills the field ends properly only if the caller
    // passed a zeroed array.
    std::strncpy(out[i].macAddress, f.mac, sizeof out[i].macAddress - 1);
    std::strncpy(out[i].driverVersion, f.driverVersion, sizeof out[i].driverVersion - 1);
  }
  return g_fake->allStatus;
}
uint32_t fakeGetAllPhyNicHandles(uint32_t* handles, uint32_t count) {
  g_fake->calls.push_back("GetAllPhyNicHandles " + std::to_string(count));
  // Like the entries, the handles are filled whatever status is returned.
  for (uint32_t i = 0; i < count && i < g_fake->functions.size(); ++i)
    handles[i] = g_fake->functions[i].handle;
  return g_fake->handlesStatus;
}
uint32_t fakeGetPhyNic(uint32_t handle, void* info) {
  auto* record = static_cast<ZV_ADAPTER_INFO_EX*>(info);
  // Logs the structVersion the caller put in before anything is overwritten. The "v11" in the
  // expected calls thus checks that the caller sets the version first.
  g_fake->calls.push_back("GetPhyNic " + std::to_string(handle) + " v" +
                          std::to_string(record->structVersion));
  for (const FakeFunction& f : g_fake->functions) {
    if (f.handle != handle) continue;
    // Returns before the copy, so on failure the caller's record keeps its old contents.
    if (f.getPhyNicStatus != 0) return f.getPhyNicStatus;
    *record = f.info;
    // The scripted info has a zero version, as info() does not set it, so the copy above would
    // wipe the caller's value.
    record->structVersion = kZVmapiInfoVersion;
    return 0;
  }
  // A handle that is in no scripted function is an error, not an empty record.
  return 1;
}
uint32_t fakeConfigNicPartMAC(uint32_t value) {
  g_fake->calls.push_back("ConfigNicPartMAC " + std::to_string(value));
  // Looked up with find rather than the index operator, which would insert an entry for each
  // unknown value.
  auto it = g_fake->partMacResults.find(value);
  return it != g_fake->partMacResults.end() ? it->second : 0;
}

// The field names tie each fake to its slot. Several share a signature, for example the two
// counting functions, so a mix-up by position would still compile.
constexpr ZVmapi kFakeApi = {
    .ZVmapiInitialize = fakeInitialize,
    .ZVmapiUninitialize = fakeUninitialize,
    .ZVmapiGetNumPhyNic = fakeGetNumPhyNic,
    .ZVmapiGetAllPhyNic = fakeGetAllPhyNic,
    .ZVmapiGetPhyNic = fakeGetPhyNic,
    .ZVmapiGetNumPhyNicEx = fakeGetNumPhyNicEx,
    .ZVmapiGetAllPhyNicHandles = fakeGetAllPhyNicHandles,
    .ZVmapiConfigNicPartMAC = fakeConfigNicPartMAC,
};

// Takes the PCI IDs first, then bus, device and function. All are plain uint32_t, so a swapped
// pair goes unnoticed by the compiler. Fields not set here are zero.
ZV_ADAPTER_INFO_EX info(uint32_t vid, uint32_t did, uint32_t svid, uint32_t ssid, uint32_t bus, uint32_t dev,
                        uint32_t func, uint32_t partMacValue = 0) {
  ZV_ADAPTER_INFO_EX record{};
  record.vendorId = vid;
  record.deviceId = did;
  record.subsystemVendorId = svid;
  record.subsystemId = ssid;
  record.busNumber = bus;
  record.deviceNumber = dev;
  record.functionNumber = func;
  record.partMacValue = partMacValue;
  return record;
}

// The MAC and version are kept as pointers, so pass string literals or text that outlives the
// fake.
FakeFunction function(uint32_t handle, const char* mac, uint32_t driverState, const char* driverVersion,
                      ZV_ADAPTER_INFO_EX record, uint32_t getPhyNicStatus = 0) {
  return FakeFunction{handle, mac, driverState, driverVersion, record, getPhyNicStatus};
}

// Installs the fake library around each test and owns the device list the test builds. The members
// are fresh for each test, so neither scripted answers nor logged calls carry over.
class FakeLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = &fake;
    // g_fake is set before the table goes in, so no fake can run without a script.
    setZVmapiForTesting(&kFakeApi);
  }
  void TearDown() override {
    // The reverse order of SetUp: first the table is withdrawn, then the script it depends on. The
    // list may still be null here if the test added no device.
    setZVmapiForTesting(nullptr);
    g_fake = nullptr;
    freeListKeepFiles(list);
  }
  Device* add(const char* did, const char* mac) {
    // The list is created on first use, so a test that adds nothing keeps a null list.
    if (list == nullptr) list = new DeviceHeadTail;
    addDevicetoList(list, did, mac, kNoBus);
    // The new record is the tail. Tests keep these pointers while adding more devices, so a record
    // must not move when the list grows.
    return list->tail;
  }

  ScopedTestDir dir;
  FakeLibrary fake;
  DeviceHeadTail* list = nullptr;
};

// The numeric identity of a device as one comparable value, so that a test checks all seven fields
// at once and a partial update cannot pass.
struct Numbers {
  uint32_t vid, did, svid, ssid, busNo, devNo, funcNo;
  bool operator==(const Numbers&) const = default;
};
Numbers numbers(const Device& d) { return {d.vid, d.did, d.svid, d.ssid, d.busNo, d.devNo, d.funcNo}; }
// The state right after a device is added. did is 0 even for a device added as "7A10": the text is
// not turned into a number until the library's data is merged. The bus is 0xFFFFFFFF because 0 is
// a real bus number.
const Numbers kUntouched = {0, 0, 0, 0, 0xFFFFFFFF, 0, 0};

// GoogleTest finds this through the argument's type, so it has to stay in the namespace of
// Numbers. In hex an unset bus prints as ffffffff.
void PrintTo(const Numbers& n, std::ostream* os) {
  *os << std::hex << n.vid << "/" << n.did << "/" << n.svid << "/" << n.ssid << " bus " << n.busNo << " dev "
      << n.devNo << " func " << n.funcNo;
}

// ---------------------------------------------------------------------------
// get_nic_info

using GetNicInfoTest = FakeLibraryTest;

TEST_F(GetNicInfoTest, MatchesMacIgnoringCaseFirstEntryWinsUnknownAdapterUntouched) {
  fake.functions = {
      function(5, "AABBCCDDEEFF", 1, "9.9.9", info(1, 2, 3, 4, 5, 6, 7)),
      function(11, "00101810A1B0", 1, "1.6.7", info(0x1D2A, 0x7A10, 0x1D2A, 0x0C01, 3, 0, 1)),
      function(12, "00101810a1b0", 1, "0.0.1", info(9, 9, 9, 9, 9, 9, 9)),
  };
  Device* matched = add("7A10", "00101810a1B0");
  Device* unknown = add("7A11", "00101810A1B1");
  // The same adapter a second time, in another spelling: every matching record must be filled, not
  // only the first.
  Device* same = add("7A10", "00101810A1B0");

  EXPECT_TRUE(get_nic_info(list));

  EXPECT_EQ(numbers(*matched), (Numbers{0x1D2A, 0x7A10, 0x1D2A, 0x0C01, 3, 0, 1}));
  EXPECT_EQ(matched->szDriverVer, "1.6.7");
  EXPECT_EQ(numbers(*same), numbers(*matched));
  EXPECT_EQ(same->szDriverVer, "1.6.7");
  EXPECT_EQ(numbers(*unknown), kUntouched);
  EXPECT_EQ(unknown->szDriverVer, "NA");
  // GetPhyNic 11 appears twice because the walk goes over the list and asks once per matching
  // record. The unknown adapter causes no call, and handle 12 is not reached because handle 11 has
  // the same MAC and comes first.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"Initialize", "GetNumPhyNic", "GetAllPhyNic 3",
                                                  "GetPhyNic 11 v11", "GetPhyNic 11 v11", "Uninitialize"}));
}

TEST_F(GetNicInfoTest, DriverVersionFollowsDriverStateNotGetPhyNic) {
  fake.functions = {
      // Driver state zero: "NA" although the numbers arrive.
      function(1, "00101810A1B0", 0, "1.6.7", info(0x1D2A, 0x7A10, 0x1D2A, 0x0C01, 3, 0, 1)),
      // GetPhyNic fails: numbers stay, the driver version is still taken.
      function(2, "00101810A1B1", 1, "1.6.8", info(1, 1, 1, 1, 1, 1, 1), 7),
      // A version longer than the record used to hold is kept whole.
      function(3, "00101810A1B2", 1, "7.10.2-release-build", info(0x1D2A, 0x7A2C, 0x1D2A, 0x0C02, 4, 0, 2)),
  };
  Device* stateZero = add("7A10", "00101810A1B0");
  Device* noInfo = add("7A10", "00101810A1B1");
  Device* longVersion = add("7A2C", "00101810A1B2");
  // A value that is neither the default nor the expected one, which proves that the version is
  // written even when GetPhyNic fails.
  noInfo->szDriverVer = "stale";

  EXPECT_TRUE(get_nic_info(list));

  EXPECT_EQ(numbers(*stateZero), (Numbers{0x1D2A, 0x7A10, 0x1D2A, 0x0C01, 3, 0, 1}));
  EXPECT_EQ(stateZero->szDriverVer, "NA");
  EXPECT_EQ(numbers(*noInfo), kUntouched);
  EXPECT_EQ(noInfo->szDriverVer, "1.6.8");
  EXPECT_EQ(longVersion->busNo, 4u);
  EXPECT_EQ(longVersion->szDriverVer, "7.10.2-release-build");
}

TEST_F(GetNicInfoTest, GetAllPhyNicFailingChangesNothingAndReturnsFalse) {
  fake.functions = {function(1, "00101810A1B0", 1, "1.6.7", info(1, 2, 3, 4, 5, 6, 7))};
  // The fake still fills the entry with a matching MAC, so only respect for the status keeps the
  // record unchanged.
  fake.allStatus = 3;
  Device* dev = add("7A10", "00101810A1B0");
  ConsoleCapture cap;

  EXPECT_FALSE(get_nic_info(list));
  // A null list fails as well: the listing is fetched before the list is looked at.
  EXPECT_FALSE(get_nic_info(nullptr));

  EXPECT_EQ(numbers(*dev), kUntouched);
  EXPECT_EQ(dev->szDriverVer, "NA");
  // Each of the two calls opens and closes the library itself, and Uninitialize is reached despite
  // the failure.
  EXPECT_EQ(fake.calls,
            (std::vector<std::string>{"Initialize", "GetNumPhyNic", "GetAllPhyNic 1", "Uninitialize",
                                      "Initialize", "GetNumPhyNic", "GetAllPhyNic 1", "Uninitialize"}));
  EXPECT_EQ(cap.take(), "");
  EXPECT_EQ(dir.log(), "");
}

// A count no machine can have is the library failing to list: nothing of that size is
// allocated and no record changes. The most functions a machine holds are still listed.
TEST_F(GetNicInfoTest, CountAboveTheMostFunctionsIsAListingFailure) {
  struct Row {
    uint32_t count;
    bool result;
    std::vector<std::string> calls;
  };
  // 4096 is the largest count accepted and 4097 the first refused, before any array is requested.
  // The accepted row must stay first: the list gains a device per row, and with more matching
  // devices the expected calls would hold more than one GetPhyNic.
  const Row rows[] = {
      {4096, true, {"Initialize", "GetNumPhyNic", "GetAllPhyNic 4096", "GetPhyNic 1 v11", "Uninitialize"}},
      {4097, false, {"Initialize", "GetNumPhyNic", "Uninitialize"}},
      {0xFFFFFFFF, false, {"Initialize", "GetNumPhyNic", "Uninitialize"}},
  };
  fake.functions = {function(1, "00101810A1B0", 1, "1.6.7", info(1, 2, 3, 4, 5, 6, 7))};
  fake.countOverride = true;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.count);
    fake.countValue = row.count;
    fake.calls.clear();
    // A new record for each row, since the one filled by the accepted row could no longer show
    // that nothing was changed.
    Device* dev = add("7A10", "00101810A1B0");
    ConsoleCapture cap;
    bool result = get_nic_info(list);
    EXPECT_EQ(cap.take(), "");
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(fake.calls, row.calls);
    // 5 is the bus number in the scripted info. A refused count leaves the unset value.
    EXPECT_EQ(dev->busNo, row.result ? 5u : 0xFFFFFFFFu);
    EXPECT_EQ(dir.log(), "");
  }
}

TEST_F(GetNicInfoTest, NullListOrNoAdapterSucceeds) {
  fake.functions = {function(1, "00101810A1B0", 1, "1.6.7", info(1, 2, 3, 4, 5, 6, 7))};
  // There is nothing to fill, but the listing itself worked, so the result is true.
  EXPECT_TRUE(get_nic_info(nullptr));

  fake.functions.clear();
  fake.calls.clear();
  Device* dev = add("7A10", "00101810A1B0");
  EXPECT_TRUE(get_nic_info(list));
  EXPECT_EQ(numbers(*dev), kUntouched);
  EXPECT_EQ(dev->szDriverVer, "NA");
  // Even for no adapter the library gets a real array to fill.
  EXPECT_EQ(fake.calls,
            (std::vector<std::string>{"Initialize", "GetNumPhyNic", "GetAllPhyNic 0", "Uninitialize"}));
}

// ---------------------------------------------------------------------------
// Partition MAC correction

using PartitionMacTest = FakeLibraryTest;

// An eligible model (first row of the table) and one that differs only in its subsystem ID.
ZV_ADAPTER_INFO_EX eligible(uint32_t value) { return info(0x1D2A, 0x7A2C, 0x1D2A, 0x0C01, 0, 0, 0, value); }
// Shares three of the four IDs with the eligible model, so it shows that the subsystem ID is
// compared too.
ZV_ADAPTER_INFO_EX otherSubsystem(uint32_t value) {
  return info(0x1D2A, 0x7A2C, 0x1D2A, 0x0C09, 0, 0, 0, value);
}

TEST_F(PartitionMacTest, NoFunctionsOrFailingCountMakesNoOtherCall) {
  EXPECT_EQ(DoZVmapiConfigNicPartMAC(), 0);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"Initialize", "GetNumPhyNicEx", "Uninitialize"}));

  fake.functions = {function(1, "", 1, "", eligible(100))};
  // The count says one function but the status says failure. The status wins, so no handles are
  // requested.
  fake.numStatus = 2;
  fake.calls.clear();
  // This entry point makes the same library calls as DoZVmapiConfigNicPartMAC, which is why the
  // tests use either.
  EXPECT_EQ(fix_max_if_duplicate(), 0);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"Initialize", "GetNumPhyNicEx", "Uninitialize"}));
}

TEST_F(PartitionMacTest, CountAboveTheMostFunctionsCorrectsNothing) {
  fake.functions = {function(1, "", 1, "", eligible(100))};
  // Would give a result of 1 if the walk took place, so the expected 0 is not just the default
  // answer.
  fake.partMacResults = {{100, 201}};
  fake.countOverride = true;
  for (uint32_t count : {4097u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(count);
    fake.countValue = count;
    fake.calls.clear();
    EXPECT_EQ(fix_max_if_duplicate(), 0);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"Initialize", "GetNumPhyNicEx", "Uninitialize"}));
  }
}

TEST_F(PartitionMacTest, OnlyEligibleFunctionsAreCorrected) {
  fake.functions = {
      function(21, "", 1, "", eligible(100)), function(22, "", 1, "", otherSubsystem(200)),
      function(23, "", 1, "", info(0x1D2A, 0x7A20, 0x1E77, 0x0C14, 0, 0, 0, 300)),  // last row
  };
  // Of the results tried in these tests, only 201 makes the return value 1. 0, 5 and 202 leave it
  // at 0, so the number is a status to be matched exactly and not a corrected value.
  fake.partMacResults = {{100, 201}, {300, 0}};
  ConsoleCapture cap;

  EXPECT_EQ(fix_max_if_duplicate(), 1);

  // Function 22 is queried, because eligibility is judged from its record, but it gets no
  // ConfigNicPartMAC. The value passed on is partMacValue, not the handle.
  EXPECT_EQ(fake.calls,
            (std::vector<std::string>{"Initialize", "GetNumPhyNicEx", "GetAllPhyNicHandles 3",
                                      "GetPhyNic 21 v11", "ConfigNicPartMAC 100", "GetPhyNic 22 v11",
                                      "GetPhyNic 23 v11", "ConfigNicPartMAC 300", "Uninitialize"}));
  EXPECT_EQ(cap.take(), "");
  EXPECT_EQ(dir.log(), "");
}

TEST_F(PartitionMacTest, FailureCodeGoesOnAndCorrectsNothing) {
  fake.functions = {function(1, "", 1, "", eligible(100)), function(2, "", 1, "", eligible(101))};
  // The first result is a failure, yet the second function is still handled. Neither result counts
  // as a correction.
  fake.partMacResults = {{100, 5}, {101, 202}};
  EXPECT_EQ(DoZVmapiConfigNicPartMAC(), 0);
  EXPECT_EQ(fake.calls,
            (std::vector<std::string>{"Initialize", "GetNumPhyNicEx", "GetAllPhyNicHandles 2",
                                      "GetPhyNic 1 v11", "ConfigNicPartMAC 100", "GetPhyNic 2 v11",
                                      "ConfigNicPartMAC 101", "Uninitialize"}));
}

TEST_F(PartitionMacTest, GetPhyNicFailureStopsTheWalkAfterACorrection) {
  fake.functions = {
      function(1, "", 1, "", eligible(100)),
      function(2, "", 1, "", eligible(101)),
      function(3, "", 1, "", eligible(102), 9),
      function(4, "", 1, "", eligible(103)),
  };
  fake.partMacResults = {{100, 201}};
  // The correction made before the failure is still reported. Function 3 ends the walk, so
  // function 4 is never queried, unlike a failed ConfigNicPartMAC, which lets the walk go on.
  EXPECT_EQ(DoZVmapiConfigNicPartMAC(), 1);
  EXPECT_EQ(fake.calls,
            (std::vector<std::string>{"Initialize", "GetNumPhyNicEx", "GetAllPhyNicHandles 4",
                                      "GetPhyNic 1 v11", "ConfigNicPartMAC 100", "GetPhyNic 2 v11",
                                      "ConfigNicPartMAC 101", "GetPhyNic 3 v11", "Uninitialize"}));
}

TEST_F(PartitionMacTest, HandlesFailingEndsQuietly) {
  fake.functions = {function(1, "", 1, "", eligible(100))};
  // The handle array is filled all the same, so a GetPhyNic in the calls would mean the status was
  // ignored.
  fake.handlesStatus = 4;
  EXPECT_EQ(DoZVmapiConfigNicPartMAC(), 0);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"Initialize", "GetNumPhyNicEx", "GetAllPhyNicHandles 1",
                                                  "Uninitialize"}));
}

TEST(CanUpdateNparMacTest, EveryRowMatchesAndNoFieldMayDiffer) {
  for (const NparMacModel& row : kAdapterIds.update_npar_mac_adapters) {
    SCOPED_TRACE(testing::Message() << std::hex << row.deviceId << "/" << row.subsystemId);
    // Location and partition value are all zero: eligibility rests on the four IDs alone.
    ZV_ADAPTER_INFO_EX record =
        info(row.vendorId, row.deviceId, row.subsystemVendorId, row.subsystemId, 0, 0, 0);
    EXPECT_EQ(_CanUpdateNPARMAC(&record), 1);
    // Far outside every configured value, so the change cannot land on another row.
    for (uint32_t* field :
         {&record.vendorId, &record.deviceId, &record.subsystemVendorId, &record.subsystemId}) {
      *field ^= 0x80000000u;
      // The bit is flipped back afterwards, so each round differs from the row in exactly one
      // field.
      EXPECT_EQ(_CanUpdateNPARMAC(&record), 0);
      *field ^= 0x80000000u;
    }
  }
}

// ---------------------------------------------------------------------------
// The loader. It loads once per process, so each case runs in a fresh copy of this
// binary: the test re-executes itself with its own filter, a library path and a flag
// that tells the copy to do the checks.

constexpr const char* kChildFlag = "NICFLASH_ZVMAPI_CHILD";
// Carries the parent's log name to the copy. It begins with the text of kChildFlag, so the single
// prefix check in runInChild removes both variables.
constexpr const char* kChildLog = "NICFLASH_ZVMAPI_CHILD_LOG";

bool inChild() { return std::getenv(kChildFlag) != nullptr; }

// Names exactly the running test, so the copy does not run the whole suite. It works only inside a
// test, as there is no current test info otherwise.
std::string currentTestFilter() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  return std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
}

// Runs this test in a new process with the library path (none when null) and extra
// sanitizer options; returns its wait status, its output in *output.
int runInChild(const char* libraryPath, const std::string& extraAsanOptions, std::string* output) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // Inherited values are dropped so that each name occurs once in the new environment. A
    // leftover library path could also let the loader find a library the test wants missing.
    if (entry.rfind("LD_LIBRARY_PATH=", 0) == 0 || entry.rfind("NICFLASH_ZVMAPI_CHILD", 0) == 0 ||
        entry.rfind("ASAN_OPTIONS=", 0) == 0) {
      continue;
    }
    env.push_back(entry);
  }
  if (libraryPath != nullptr) env.push_back(std::string("LD_LIBRARY_PATH=") + libraryPath);
  env.push_back(std::string(kChildFlag) + "=1");
  // The copy starts in the same working directory, so even a relative name leads to the file the
  // parent reads afterwards.
  env.push_back(std::string(kChildLog) + "=" + szFwuplog);
  std::string asanOptions = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
  // Extra options are appended to the inherited ones with a colon. "a=1" and "b=2" become
  // "a=1:b=2", and no colon is added when one side is empty.
  if (!extraAsanOptions.empty()) asanOptions += (asanOptions.empty() ? "" : ":") + extraAsanOptions;
  if (!asanOptions.empty()) env.push_back("ASAN_OPTIONS=" + asanOptions);
  std::vector<char*> envp;
  // Pointers are taken only once env is complete. A later push_back could move the strings and
  // leave these dangling.
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::string filter = currentTestFilter();
  // Resolves to the running executable, so the test does not depend on its own path or on the
  // changed working directory.
  std::string self = "/proc/self/exe";
  std::vector<char*> argv = {self.data(), filter.data(), nullptr};
  const std::string outputFile = "child.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // Comes after the redirection of stdout, because actions run in order. The other way round,
  // stderr would still go to the parent's output.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // -1 does not satisfy WIFEXITED, so callers that check the status see a failed start as a
  // failure.
  if (spawned != 0) return -1;
  int status = 0;
  // Waits before the output is read, so the file is complete.
  waitpid(pid, &status, 0);
  *output = testsupport::readFile(outputFile);
  return status;
}

// Has to come before the first zvmapi() call in the copy, because loading may already write its
// error to the log.
void useChildLog() { szFwuplog = std::getenv(kChildLog); }

// Every call fails and stores nothing; the same record comes back each time.
void expectEveryCallFails() {
  const ZVmapi& api = zvmapi();
  // Asking twice must yield the same table, not load again.
  EXPECT_EQ(&zvmapi(), &api);
  EXPECT_NE(api.ZVmapiInitialize(), 0u);
  EXPECT_NE(api.ZVmapiUninitialize(), 0u);
  // An arbitrary non-zero start value, which shows that a failing call does not even store a zero.
  uint32_t count = 77;
  EXPECT_NE(api.ZVmapiGetNumPhyNic(&count), 0u);
  EXPECT_NE(api.ZVmapiGetNumPhyNicEx(&count), 0u);
  EXPECT_EQ(count, 77u);
  ZV_PHY_NIC_ENTRY entry;
  // A recognisable pattern in every byte, so the handle reads 0xABABABAB as long as nothing is
  // written.
  std::memset(&entry, 0xAB, sizeof entry);
  EXPECT_NE(api.ZVmapiGetAllPhyNic(&entry, 1), 0u);
  EXPECT_EQ(entry.handle, 0xABABABABu);
  uint32_t handle = 5;
  EXPECT_NE(api.ZVmapiGetAllPhyNicHandles(&handle, 1), 0u);
  EXPECT_EQ(handle, 5u);
  ZV_ADAPTER_INFO_EX record{};
  record.structVersion = kZVmapiInfoVersion;
  EXPECT_NE(api.ZVmapiGetPhyNic(5, &record), 0u);
  EXPECT_EQ(record.busNumber, 0u);
  EXPECT_NE(api.ZVmapiConfigNicPartMAC(5), 0u);
  // The library's users must turn the failures into their ordinary "nothing done" results instead
  // of crashing.
  EXPECT_EQ(fix_max_if_duplicate(), 0);
  EXPECT_FALSE(get_nic_info(nullptr));
}

TEST(ZVmapiLoaderTest, MissingLibraryLogsOneLineAndEveryCallFails) {
  // The copy takes this branch and returns. Without the return it would start another copy of
  // itself.
  if (inChild()) {
    useChildLog();
    expectEveryCallFails();
    return;
  }
  ScopedTestDir dir;
  std::string output;
  int status = runInChild(nullptr, "", &output);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  // The copy makes many library calls, yet the log holds one line: a failed load is reported once
  // and not retried.
  EXPECT_EQ(
      dir.log(),
      "Error! Unable to load libzvmapi.so.6: libzvmapi.so.6: cannot open shared object file: No such file or "
      "directory\n");
}

TEST(ZVmapiLoaderTest, SimulatedLibraryIsLoadedBySoname) {
  if (inChild()) {
    useChildLog();
    const ZVmapi& api = zvmapi();
    Dl_info where{};
    ASSERT_NE(dladdr(std::bit_cast<void*>(api.ZVmapiConfigNicPartMAC), &where), 0);
    ASSERT_NE(where.dli_fname, nullptr);
    std::string file = where.dli_fname;
    // Compares the part after the last slash, since the path depends on the build. Without a slash
    // rfind gives npos, and adding 1 wraps to 0, which keeps the whole name.
    EXPECT_EQ(file.substr(file.rfind('/') + 1), "libzvmapi.so.6");
    return;
  }
  const char* simDir = std::getenv("NICFLASH_SIM_LIB_DIR");
  // The simulated library is optional, so its absence skips the test rather than failing it.
  if (simDir == nullptr || access((std::string(simDir) + "/libzvmapi.so.6").c_str(), R_OK) != 0) {
    GTEST_SKIP() << "simulated library not built";
  }
  ScopedTestDir dir;
  std::string output;
  int status = runInChild(simDir, "", &output);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_EQ(dir.log(), "");
}

TEST(GetNicInfoAllocationTest, UnallocatableArrayIsReported) {
  // Static because g_fake still points to it after the child branch returns.
  static FakeLibrary hugeCount;
  if (inChild()) {
    useChildLog();
    hugeCount.countOverride = true;
    // The most the library may report; the child's allocation limit makes the array fail.
    hugeCount.countValue = kZVmapiMaxFunctions;
    g_fake = &hugeCount;
    setZVmapiForTesting(&kFakeApi);
    EXPECT_FALSE(get_nic_info(nullptr));
    // No further library call after the failed allocation.
    EXPECT_EQ(hugeCount.calls, (std::vector<std::string>{"Initialize", "GetNumPhyNic"}));
    setZVmapiForTesting(nullptr);
    return;
  }
#ifndef __SANITIZE_ADDRESS__
  // Without the sanitizer's size limit the huge array might be granted and zero-filled.
  GTEST_SKIP() << "needs the address sanitizer";
#endif
  // The limit of 1 MB works only while an array for 4096 functions is larger than that, which
  // takes entries of more than 256 bytes. If the entry or the maximum shrinks below this, the
  // allocation succeeds and the test no longer reaches its case.
  ScopedTestDir dir;
  std::string output;
  // Under the address sanitizer a failed allocation must come back as null, as it does without it.
  int status = runInChild(nullptr, "allocator_may_return_null=1:max_allocation_size_mb=1", &output);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  // Only this line is expected: the copy uses the fake table, so the missing library is not
  // reported.
  EXPECT_EQ(dir.log(), "Error! Unable to create resources for ptr_phy_list.\n");
  EXPECT_NE(output.find("Error! Unable to create resources for ptr_phy_list.\n"), std::string::npos)
      << output;
}

}  // namespace
