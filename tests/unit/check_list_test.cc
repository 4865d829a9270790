// The per-bus checklist: one entry per bus, marked once, bounded by its capacity.
#include "update/check_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Records owned by the test and linked as a list; no listing files are involved.
class TestList {
 public:
  // The vector gets its final size before an address is taken, so the next pointers stay valid.
  // For {3, 3, 5} node 0 links to node 1, node 1 to node 2, and node 2 ends the chain with
  // nullptr. With no buses, head and tail are both null.
  explicit TestList(const std::vector<uint32_t>& buses) : devices_(buses.size()) {
    for (size_t i = 0; i < buses.size(); ++i) {
      devices_[i].busNo = buses[i];
      devices_[i].next = i + 1 < buses.size() ? &devices_[i + 1] : nullptr;
    }
    list_.head = devices_.empty() ? nullptr : &devices_.front();
    list_.tail = devices_.empty() ? nullptr : &devices_.back();
  }
  const DeviceHeadTail* get() const { return &list_; }

 private:
  std::vector<Device> devices_;
  DeviceHeadTail list_;
};

// Entries fill from the front, so the first -1 ends the recorded part; with the array full, the
// loop ends at its last entry instead.
std::vector<int32_t> recordedBuses() {
  std::vector<int32_t> buses;
  for (const CheckListEntry& entry : checkList) {
    if (entry.busNo == -1) break;
    buses.push_back(entry.busNo);
  }
  return buses;
}

// A failed ASSERT returns from this helper alone: the first bad entry is reported once, and the
// calling test carries on.
void expectEmptyFrom(int first) {
  for (int i = first; i < maxNumberOfDevices; ++i) {
    ASSERT_EQ(-1, checkList[i].busNo) << "entry " << i;
    ASSERT_FALSE(checkList[i].bUpdated) << "entry " << i;
  }
}

class CheckList : public testing::Test {
 protected:
  // checkList is shared by the whole program, so without this reset one test would see the buses
  // and marks of the one before.
  void SetUp() override { ResetCheckList(); }
};

TEST_F(CheckList, FunctionsOfOneBusShareOneEntry) {
  TestList list({3, 3, 5, 3, 0});
  EXPECT_EQ(1, RefineTheList(list.get()));
  // The order is that of first appearance: 3, 3, 5, 3, 0 gives three entries. Bus 0 counts as a
  // real bus, as only -1 means a free entry.
  EXPECT_EQ((std::vector<int32_t>{3, 5, 0}), recordedBuses());
  expectEmptyFrom(3);

  EXPECT_FALSE(IsUpdatedBefore(3));  // recorded, not yet marked
  EXPECT_EQ(1, UpdateCheckList(3));
  EXPECT_TRUE(IsUpdatedBefore(3));
  EXPECT_FALSE(IsUpdatedBefore(5));
  EXPECT_FALSE(IsUpdatedBefore(0));
  EXPECT_EQ(0, UpdateCheckList(3));  // already marked
  EXPECT_TRUE(IsUpdatedBefore(3));
}

TEST_F(CheckList, UnfilledAndUnrecordedBusesAreNeverMarked) {
  TestList list({kNoBus, 7, kNoBus});
  RefineTheList(list.get());
  EXPECT_EQ((std::vector<int32_t>{7}), recordedBuses());

  EXPECT_FALSE(IsUpdatedBefore(-1));
  // A free entry also holds -1, so a plain search for -1 would hit one and mark it.
  EXPECT_EQ(0, UpdateCheckList(-1));
  EXPECT_EQ(0, UpdateCheckList(8));
  EXPECT_FALSE(IsUpdatedBefore(8));
  EXPECT_EQ((std::vector<int32_t>{7}), recordedBuses());
  EXPECT_FALSE(checkList[0].bUpdated);
  expectEmptyFrom(1);
}

TEST_F(CheckList, NullOrEmptyListChangesNothing) {
  EXPECT_EQ(1, RefineTheList(nullptr));
  TestList empty({});
  EXPECT_EQ(1, RefineTheList(empty.get()));
  expectEmptyFrom(0);
}

TEST_F(CheckList, LaterListsAddOnlyNewBuses) {
  TestList first({1, 2});
  TestList second({2, 4});
  RefineTheList(first.get());
  UpdateCheckList(2);
  RefineTheList(second.get());
  EXPECT_EQ((std::vector<int32_t>{1, 2, 4}), recordedBuses());
  EXPECT_TRUE(IsUpdatedBefore(2));  // a repeated bus keeps its mark
}

TEST_F(CheckList, CapacityIsTwoHundredFiftySixBuses) {
  std::vector<uint32_t> buses;
  // Odd numbers keep bus and index apart: index i holds 2 * i + 1, so index 255 holds 511 and the
  // 257th bus is 513.
  for (uint32_t bus = 0; bus < 257; ++bus) buses.push_back(bus * 2 + 1);
  TestList list(buses);
  RefineTheList(list.get());
  ASSERT_EQ(256u, recordedBuses().size());
  EXPECT_EQ(511, checkList[255].busNo);

  EXPECT_FALSE(IsUpdatedBefore(513));  // the 257th bus was not recorded
  EXPECT_EQ(0, UpdateCheckList(513));
  EXPECT_FALSE(IsUpdatedBefore(513));
  EXPECT_EQ(1, UpdateCheckList(511));  // the scans reach the last entry, and stop there
  EXPECT_TRUE(IsUpdatedBefore(511));
  EXPECT_FALSE(IsUpdatedBefore(1));
}

TEST_F(CheckList, ResetForgetsEntriesAndMarks) {
  TestList list({9, 10});
  RefineTheList(list.get());
  UpdateCheckList(9);
  ResetCheckList();
  expectEmptyFrom(0);
  EXPECT_FALSE(IsUpdatedBefore(9));
}

}  // namespace
