// The device list: order, count, defaults, and release with the listing files.
#include "adapters/device_list.h"

#include <gtest/gtest.h>

#include <string>

#include "exec/command_runner.h"
#include "test_support.h"

namespace {

using testsupport::exists;
using testsupport::ScopedTestDir;
using testsupport::ScriptedShell;
using testsupport::writeFile;

// Runs what it is given, so deleteFile's rm really removes the file.
int runForReal(const std::string& command) { return runThroughShell(command.c_str()); }

TEST(DeviceListTest, AppendsInOrderAndCounts) {
  ScopedTestDir dir;
  DeviceHeadTail list;
  EXPECT_EQ(0, getDeviceCount(&list));
  // Records are appended at the tail without a search for duplicates, so three calls give three
  // records even though two share a MAC.
  addDevicetoList(&list, "16A1", "001018000001", kNoBus);
  addDevicetoList(&list, "16A2", "001018000002", 3);
  addDevicetoList(&list, "16A2", "001018000002", 4);  // the same MAC again is a record of its own
  ASSERT_EQ(3, getDeviceCount(&list));

  const Device* first = list.head;
  EXPECT_EQ("16A1", first->szDID);
  EXPECT_EQ("001018000001", first->szMAC);
  EXPECT_EQ(kNoBus, first->busNo);
  // Fields the caller does not pass start as "NA" or "unknown", so a record can be read before any
  // inventory has filled it.
  EXPECT_EQ("NA", first->szMFW);
  EXPECT_EQ("NA", first->szDriverVer);
  EXPECT_EQ("unknown", first->szModel);
  EXPECT_FALSE(first->bMbaNotPci30);
  EXPECT_FALSE(first->bHostPci30Clp);
  EXPECT_EQ(3u, first->next->busNo);
  EXPECT_EQ(4u, first->next->next->busNo);
  EXPECT_EQ(list.tail, first->next->next);
  EXPECT_EQ(nullptr, list.tail->next);

  ScriptedShell shell;
  // The list itself is on the stack, but its records have to be released by hand. None has a
  // listing file, so no rm is due.
  emptyList(&list);
}

TEST(DeviceListTest, EmptyListDeletesListingFilesAndCanBeRefilled) {
  ScopedTestDir dir;
  ScriptedShell shell(runForReal);
  DeviceHeadTail list;
  writeFile("001018000001", "listing 1");
  writeFile("001018000003", "listing 3");
  addDevicetoList(&list, "16A1", "001018000001", kNoBus);
  addDevicetoList(&list, "16A1", "001018000002", kNoBus);  // no listing file: nothing to run
  addDevicetoList(&list, "16A1", "001018000003", kNoBus);

  testsupport::ConsoleCapture cap;
  emptyList(&list);
  cap.take();
  // Both ends must be reset; a tail left behind would make the next append write to a freed
  // record.
  EXPECT_EQ(nullptr, list.head);
  EXPECT_EQ(nullptr, list.tail);
  EXPECT_FALSE(exists("001018000001"));
  EXPECT_FALSE(exists("001018000003"));
  // Three records give two commands, in list order: an rm is issued only where the listing file
  // exists.
  ASSERT_EQ(2u, shell.commands().size());
  EXPECT_EQ("rm 001018000001", shell.commands()[0]);
  EXPECT_EQ("rm 001018000003", shell.commands()[1]);

  addDevicetoList(&list, "16A1", "001018000009", kNoBus);
  EXPECT_EQ(1, getDeviceCount(&list));
  EXPECT_EQ(list.head, list.tail);
  emptyList(&list);
}

TEST(DeviceListTest, ReleasingNullOrEmptyListsIsHarmless) {
  ScopedTestDir dir;
  ScriptedShell shell;
  emptyList(nullptr);
  // releaseList and freeListKeepFiles set the caller's pointer to null, so they take a variable
  // and not a bare nullptr.
  DeviceHeadTail* none = nullptr;
  releaseList(none);
  freeListKeepFiles(none);
  EXPECT_EQ(nullptr, none);
  EXPECT_TRUE(shell.commands().empty());
}

// Does the work of emptyList, then frees the list itself, which must therefore come from new. The
// default scripted shell only records, so the command is the evidence here and not a missing file.
TEST(DeviceListTest, ReleaseListFreesRecordAndFiles) {
  ScopedTestDir dir;
  ScriptedShell shell;
  auto* list = new DeviceHeadTail;
  writeFile("001018000001", "listing");
  addDevicetoList(list, "16A1", "001018000001", kNoBus);
  testsupport::ConsoleCapture cap;
  releaseList(list);
  cap.take();
  EXPECT_EQ(nullptr, list);
  ASSERT_EQ(1u, shell.commands().size());
  EXPECT_EQ("rm 001018000001", shell.commands()[0]);
}

// A list that does not own its records' listing files frees them without touching any.
TEST(DeviceListTest, FreeListKeepFilesLeavesListingFiles) {
  ScopedTestDir dir;
  ScriptedShell shell;
  auto* list = new DeviceHeadTail;
  writeFile("001018000001", "listing");
  addDevicetoList(list, "16A1", "001018000001", kNoBus);
  addDevicetoList(list, "16A1", "001018000002", kNoBus);
  // Unlike releaseList, this runs no command even for the record whose listing file exists.
  freeListKeepFiles(list);
  EXPECT_EQ(nullptr, list);
  EXPECT_TRUE(exists("001018000001"));
  EXPECT_TRUE(shell.commands().empty());
}

}  // namespace
