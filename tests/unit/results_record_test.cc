// A results file read back into its typed record: every value with the type the file
// gave it, adapters handed over one by one, and the bounds on size, depth and repeated keys.
#include "results/results_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using results::Adapter;
using results::Record;
using results::Value;
using Type = Value::Type;

// The reason the text is refused, "" when it is read; its adapters into *adapters.
std::string read(const std::string& text, Record* record, std::vector<Adapter>* adapters = nullptr) {
  std::vector<Adapter> scratch;
  std::vector<Adapter>* into = adapters ? adapters : &scratch;
  std::string err;
  const results::AdapterSink sink = [&](Adapter&& a, std::string*) {
    return into->push_back(std::move(a)), true;
  };
  return results::parseResults(text, sink, record, &err) ? "" : err;
}

std::string nested(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(ResultsRecord, EachValueHasTheTypeTheFileGaveIt) {
  const struct {
    const char* json;
    Type type;
    std::uint64_t unsignedNumber;
    std::int64_t integer;
    const char* text;
  } cases[] = {
      {"0", Type::kUnsigned, 0, 0, ""},
      {"18446744073709551615", Type::kUnsigned, 18446744073709551615u, 0, ""},
      {"-0", Type::kInteger, 0, 0, ""},
      {"-3", Type::kInteger, 0, -3, ""},
      {"1.0", Type::kFloat, 0, 0, ""},
      {"18446744073709551616", Type::kFloat, 0, 0, ""},
      {"\"7\\n\"", Type::kText, 0, 0, "7\n"},
      {"true", Type::kBool, 0, 0, ""},
      {"null", Type::kNull, 0, 0, ""},
      {"[1]", Type::kArray, 0, 0, ""},
      {"{\"a\": 1}", Type::kObject, 0, 0, ""},
  };
  for (const auto& c : cases) {
    Record record;
    ASSERT_EQ(read(std::string("{\"exit_status\": ") + c.json + "}", &record), "") << c.json;
    EXPECT_EQ(record.type, Type::kObject);
    EXPECT_EQ(record.exitStatus.type, c.type) << c.json;
    EXPECT_EQ(record.exitStatus.unsignedNumber, c.unsignedNumber) << c.json;
    EXPECT_EQ(record.exitStatus.integer, c.integer) << c.json;
    EXPECT_EQ(record.exitStatus.text, c.text) << c.json;
    EXPECT_EQ(record.schema.type, Type::kAbsent) << c.json;
  }
  Record record;
  ASSERT_EQ(read("[{\"schema\": 1}]", &record), "");
  EXPECT_EQ(record.type, Type::kArray);
  EXPECT_EQ(record.schema.type, Type::kAbsent);
}

TEST(ResultsRecord, HandsOverEachAdapterInOrderWithTheMembersItReads) {
  const std::string text = R"({"adapters": [
      {"mac": "001018A1B2C0", "device_id": "7A10", "model": null, "driver_version": 7,
       "pci": {"vendor": "1d2a", "bus": 3, "noise": {"x": [1]}},
       "firmware": {"mfw": "7.12.0", "bc": ["7"]}, "firmware_after": {"bc": "7.14.3"},
       "ended_early": true,
       "update": {"eligibility": "eligible", "crc_check": "passed", "ended_early": false, "skipped_same_bus": 1,
                  "images": [{"type": "bc", "file": "7A10bc.bin", "forced": true, "result": "updated",
                              "tool_exit_code": -1, "sha256": null},
                             3, {"result": ["failed"]}, {"type": "mba"}]},
       "operations": [{"result": "done"}]},
      5,
      {"pci": [1], "firmware": "none", "update": {"images": {}}}],
    "schema": "nicflash.results/1", "tool": "nicflash", "reboot_required": true})";
  Record record;
  std::vector<Adapter> adapters;
  ASSERT_EQ(read(text, &record, &adapters), "");
  EXPECT_EQ(record.adapters.type, Type::kArray);
  EXPECT_EQ(record.schema.text, "nicflash.results/1");
  EXPECT_TRUE(record.rebootRequired.truth);
  ASSERT_EQ(adapters.size(), 3u);

  const Adapter& a = adapters[0];
  EXPECT_EQ(a.type, Type::kObject);
  EXPECT_EQ(a.mac.text, "001018A1B2C0");
  EXPECT_EQ(a.deviceId.text, "7A10");
  EXPECT_EQ(a.model.type, Type::kNull);
  EXPECT_EQ(a.driverVersion.type, Type::kUnsigned);
  EXPECT_EQ(a.pci.type, Type::kObject);
  EXPECT_EQ(a.pciMembers.vendor.text, "1d2a");
  EXPECT_EQ(a.pciMembers.bus.unsignedNumber, 3u);
  EXPECT_EQ(a.pciMembers.device.type, Type::kAbsent);
  ASSERT_EQ(a.firmwareVersions.size(), 2u);
  EXPECT_EQ(a.firmwareVersions[0].first, "mfw");
  EXPECT_EQ(a.firmwareVersions[0].second.text, "7.12.0");
  EXPECT_EQ(a.firmwareVersions[1].second.type, Type::kArray);
  ASSERT_NE(results::memberOf(a.firmwareAfterVersions, "bc"), nullptr);
  EXPECT_EQ(results::memberOf(a.firmwareAfterVersions, "bc")->text, "7.14.3");
  EXPECT_EQ(results::memberOf(a.firmwareAfterVersions, "mfw"), nullptr);
  EXPECT_TRUE(a.endedEarly.truth);
  EXPECT_EQ(a.update.type, Type::kObject);
  EXPECT_EQ(a.eligibility.text, "eligible");
  EXPECT_EQ(a.crcCheck.text, "passed");
  EXPECT_EQ(a.updateEndedEarly.type, Type::kBool);
  EXPECT_FALSE(a.updateEndedEarly.truth);
  EXPECT_EQ(a.skippedSameBus.type, Type::kUnsigned);
  EXPECT_EQ(a.images.type, Type::kArray);
  ASSERT_EQ(a.imageResults.size(), 4u);
  EXPECT_EQ(a.imageResults[0].imageType.text, "bc");
  EXPECT_EQ(a.imageResults[0].file.text, "7A10bc.bin");
  EXPECT_TRUE(a.imageResults[0].forced.truth);
  EXPECT_EQ(a.imageResults[0].result.text, "updated");
  EXPECT_EQ(a.imageResults[0].toolExitCode.integer, -1);
  EXPECT_EQ(a.imageResults[1].type, Type::kUnsigned);
  EXPECT_EQ(a.imageResults[2].result.type, Type::kArray);
  EXPECT_EQ(a.imageResults[3].result.type, Type::kAbsent);
  EXPECT_EQ(a.imageResults[3].imageType.text, "mba");

  EXPECT_EQ(adapters[1].type, Type::kUnsigned);
  EXPECT_EQ(adapters[1].mac.type, Type::kAbsent);
  EXPECT_EQ(adapters[2].pci.type, Type::kArray);
  EXPECT_EQ(adapters[2].firmware.type, Type::kText);
  EXPECT_TRUE(adapters[2].firmwareVersions.empty());
  EXPECT_EQ(adapters[2].images.type, Type::kObject);
  EXPECT_TRUE(adapters[2].imageResults.empty());

  // The sink's reason stops the reading.
  std::string err;
  const results::AdapterSink stop = [](Adapter&&, std::string* why) { return *why = "no more", false; };
  EXPECT_FALSE(results::parseResults(text, stop, &record, &err));
  EXPECT_EQ(err, "no more");
}

TEST(ResultsRecord, RefusesWhatNoReaderCouldTrust) {
  // The top object is level 1, "adapters" level 2, the adapter level 3.
  const struct {
    const char* what;
    std::string text;
    const char* reason;
  } cases[] = {
      {"64 levels in an adapter", "{\"adapters\": [{\"x\": " + nested(61) + "}]}", ""},
      {"65 levels in an adapter", "{\"adapters\": [{\"x\": " + nested(62) + "}]}",
       "nested deeper than 64 levels"},
      {"65 levels where nothing is read", "{\"x\": " + nested(64) + "}", "nested deeper than 64 levels"},
      {"a deep text cut short", std::string(100000, '['), "nested deeper than 64 levels"},
      {"text after the object", "{} x", "not JSON"},
      {"no UTF-8", "{\"mode\": \"\xff\"}", "not JSON"},
      {"a top key given twice", R"({"mode": "update", "mode": "version-report"})",
       "holds \"mode\" twice in one object"},
      {"an adapter's key given twice", R"({"adapters": [{"mac": "1", "mac": "2"}]})",
       "holds \"mac\" twice in one object"},
      {"a firmware key given twice", R"({"adapters": [{"firmware": {"bc": "1", "bc": "2"}}]})",
       "holds \"bc\" twice in one object"},
      {"the adapters given twice", R"({"adapters": [], "adapters": []})",
       "holds \"adapters\" twice in one object"},
      {"keys not read given twice", R"({"x": 1, "x": 2, "adapters": [{"up": 1, "up": 2}]})", ""},
  };
  for (const auto& c : cases) {
    Record record;
    EXPECT_EQ(read(c.text, &record), c.reason) << c.what;
  }
}

TEST(ResultsRecord, AFileOver16MiBIsNotRead) {
  testsupport::ScopedTestDir dir;
  const std::string text = R"({"schema": "nicflash.results/1"})";
  const size_t limit = size_t{16} << 20;
  testsupport::writeFile("limit.json", text + std::string(limit - text.size(), ' '));
  testsupport::writeFile("over.json", text + std::string(limit - text.size() + 1, ' '));
  std::string read, err;
  EXPECT_TRUE(results::readResultsFile("limit.json", &read, &err)) << err;
  EXPECT_EQ(read.size(), limit);
  EXPECT_FALSE(results::readResultsFile("over.json", &read, &err));
  EXPECT_EQ(err, "larger than any results file");
  EXPECT_TRUE(read.empty());
}

}  // namespace
