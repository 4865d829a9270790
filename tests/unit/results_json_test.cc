// The results file's text: key order, nulls, and escaping of any bytes.
#include "log/results_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// 2026-12-18 19:47:05 UTC and ten seconds later.
constexpr std::time_t kStarted = 1797623225;
constexpr std::time_t kFinished = 1797623235;

// The base record for several tests below. The first adapter has nearly all its fields filled,
// while the second leaves the optional ones unset, so one text shows both how a value and how its
// absence are written.
RunResults updateRun() {
  RunResults run;
  run.version = "1.0.64";
  run.host = ResultHost{"node7", "5a6b7c8d9e0f41a2b3c4d5e6f7a8b9c0", std::nullopt};
  run.arguments = {"-f"};
  run.mode = "forced-update";
  run.modeNumber = 7;
  // This flag, not the presence of update data, decides whether the adapters get their update
  // keys.
  run.updateMode = true;
  run.started = kStarted;
  run.finished = kFinished;
  run.packageDirectory = "/srv/pkg";
  run.log = "/var/log/Veskor_Support/korvfwup003.log";
  run.buildVersion = "7.14a.1.0";
  run.exitStatus = 1;
  run.outcome = "failed";
  run.rebootRequired = true;
  run.filesLeft = {"q", "001018A1B2C0"};
  // The signature's last member is unset and becomes "expires": null. The package's empty last
  // member has no counterpart in the expected text.
  run.package = ResultPackage{"verified",
                              std::string(64, 'a'),
                              3,
                              ResultSignature{"0123456789ABCDEF", "seq=3 release", 3, std::nullopt},
                              {}};

  ResultAdapter first;
  first.mac = "001018A1B2C0";
  first.deviceId = "7A10";
  first.model = "3810";
  first.driverVersion = "1.7.4";
  first.up = true;
  // The four ids are numbers here but are written as four lower case hex digits with leading
  // zeros, so 0x0a53 becomes "0a53". Bus, device and function stay decimal numbers.
  first.pci = ResultPci{0x1d2a, 0x7a10, 0x1d2a, 0x0a53, 3, 0, 0};
  first.firmware = {{"bc", "7.12.3"}, {"ncsi", "1.2.7"}};
  first.firmwareAfter = ResultFirmware{{"bc", "7.14.0"}, {"ncsi", "1.2.7"}};
  ResultUpdate update;
  update.eligibility = "eligible";
  // The second image ends its list early: its unset exit code and its omitted hash are both
  // written as null, so the keys are the same for each image.
  update.images = {{"bc", "7A10bc.bin", true, "updated-reboot-needed", 95, std::string(64, 'b')},
                   {"ncsi", "7A10ncsi.bin", true, "file-missing", std::nullopt}};
  update.crcCheck = "passed";
  // The stamp is kept with the update but written as the adapter's own build_stamp object. Having
  // the earlier stamp set is enough for that object to appear, with the later one as null.
  update.stampBefore = "";
  first.update = update;
  first.operations = {{"vpd-v0-stamp", "done", 0}};

  ResultAdapter second;
  second.mac = "001018A1B2C1";
  second.deviceId = "7A10";
  // A skipped adapter's update shrinks to the single key skipped_same_bus; eligibility, images and
  // the rest are left out. Its build_stamp is then null, not an object of nulls.
  second.update = ResultUpdate();
  second.update->skippedSameBus = true;
  run.adapters = {first, second};
  return run;
}

// The whole text is compared, so key order, the indentation of two spaces, empty containers
// written as {} and [], and the final newline are all fixed. A new key in the output has to be
// added here at its exact place.
TEST(ResultsJsonTest, UpdateRunInDocumentedOrder) {
  const char* expected =
      "{\n"
      "  \"schema\": \"nicflash.results/1\",\n"
      "  \"tool\": \"nicflash\",\n"
      "  \"version\": \"1.0.64\",\n"
      "  \"host\": {\n"
      "    \"name\": \"node7\",\n"
      "    \"machine_id\": \"5a6b7c8d9e0f41a2b3c4d5e6f7a8b9c0\",\n"
      "    \"boot_id\": null\n"
      "  },\n"
      "  \"arguments\": [\n"
      "    \"-f\"\n"
      "  ],\n"
      "  \"mode\": \"forced-update\",\n"
      "  \"mode_number\": 7,\n"
      "  \"started\": \"2026-12-18T19:47:05Z\",\n"
      "  \"finished\": \"2026-12-18T19:47:15Z\",\n"
      "  \"package_directory\": \"/srv/pkg\",\n"
      "  \"log\": \"/var/log/Veskor_Support/korvfwup003.log\",\n"
      "  \"build_version\": \"7.14a.1.0\",\n"
      "  \"exit_status\": 1,\n"
      "  \"outcome\": \"failed\",\n"
      "  \"reboot_required\": true,\n"
      "  \"skip_marker\": false,\n"
      "  \"files_left\": [\n"
      "    \"q\",\n"
      "    \"001018A1B2C0\"\n"
      "  ],\n"
      "  \"package\": {\n"
      "    \"manifest\": \"verified\",\n"
      "    \"manifest_sha256\": \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\",\n"
      "    \"files_verified\": 3,\n"
      "    \"signature\": {\n"
      "      \"key_id\": \"0123456789ABCDEF\",\n"
      "      \"trusted_comment\": \"seq=3 release\",\n"
      "      \"seq\": 3,\n"
      "      \"expires\": null\n"
      "    }\n"
      "  },\n"
      "  \"adapters\": [\n"
      "    {\n"
      "      \"mac\": \"001018A1B2C0\",\n"
      "      \"device_id\": \"7A10\",\n"
      "      \"model\": \"3810\",\n"
      "      \"driver_version\": \"1.7.4\",\n"
      "      \"up\": true,\n"
      "      \"pci\": {\n"
      "        \"vendor\": \"1d2a\",\n"
      "        \"device\": \"7a10\",\n"
      "        \"subsystem_vendor\": \"1d2a\",\n"
      "        \"subsystem\": \"0a53\",\n"
      "        \"bus\": 3,\n"
      "        \"device_number\": 0,\n"
      "        \"function\": 0\n"
      "      },\n"
      "      \"firmware\": {\n"
      "        \"bc\": \"7.12.3\",\n"
      "        \"ncsi\": \"1.2.7\"\n"
      "      },\n"
      "      \"firmware_after\": {\n"
      "        \"bc\": \"7.14.0\",\n"
      "        \"ncsi\": \"1.2.7\"\n"
      "      },\n"
      "      \"update\": {\n"
      "        \"eligibility\": \"eligible\",\n"
      "        \"images\": [\n"
      "          {\n"
      "            \"type\": \"bc\",\n"
      "            \"file\": \"7A10bc.bin\",\n"
      "            \"sha256\": \"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\",\n"
      "            \"forced\": true,\n"
      "            \"result\": \"updated-reboot-needed\",\n"
      "            \"tool_exit_code\": 95\n"
      "          },\n"
      "          {\n"
      "            \"type\": \"ncsi\",\n"
      "            \"file\": \"7A10ncsi.bin\",\n"
      "            \"sha256\": null,\n"
      "            \"forced\": true,\n"
      "            \"result\": \"file-missing\",\n"
      "            \"tool_exit_code\": null\n"
      "          }\n"
      "        ],\n"
      "        \"crc_check\": \"passed\",\n"
      "        \"ended_early\": false\n"
      "      },\n"
      "      \"build_stamp\": {\n"
      "        \"before\": \"\",\n"
      "        \"after\": null\n"
      "      },\n"
      "      \"operations\": [\n"
      "        {\n"
      "          \"name\": \"vpd-v0-stamp\",\n"
      "          \"result\": \"done\",\n"
      "          \"tool_exit_code\": 0\n"
      "        }\n"
      "      ]\n"
      "    },\n"
      "    {\n"
      "      \"mac\": \"001018A1B2C1\",\n"
      "      \"device_id\": \"7A10\",\n"
      "      \"model\": null,\n"
      "      \"driver_version\": null,\n"
      "      \"up\": false,\n"
      "      \"pci\": null,\n"
      "      \"firmware\": {},\n"
      "      \"firmware_after\": null,\n"
      "      \"update\": {\n"
      "        \"skipped_same_bus\": true\n"
      "      },\n"
      "      \"build_stamp\": null,\n"
      "      \"operations\": []\n"
      "    }\n"
      "  ]\n"
      "}\n";
  EXPECT_EQ(expected, resultsJson(updateRun()));
}

// Outside the update modes an adapter has neither firmware_after nor update; nulls stay.
TEST(ResultsJsonTest, OtherModesLeaveOutTheUpdateKeys) {
  RunResults run = updateRun();
  // The update data stays in the record on purpose: with the flag off, it must still not show up
  // in the text.
  run.updateMode = false;
  // An unset value at the top level keeps its key and becomes null, unlike the adapter keys
  // checked below, which disappear.
  run.packageDirectory.reset();
  run.buildVersion.reset();
  // ordered_json keeps the keys in the order of the text. Plain nlohmann::json sorts them, and the
  // key list below could not be checked.
  nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(resultsJson(run));
  EXPECT_TRUE(parsed["package_directory"].is_null());
  EXPECT_TRUE(parsed["build_version"].is_null());
  std::vector<std::string> keys;
  for (const auto& item : parsed["adapters"][0].items()) keys.push_back(item.key());
  // build_stamp is gone too, along with firmware_after and update, while operations stays as the
  // last key.
  EXPECT_EQ((std::vector<std::string>{"mac", "device_id", "model", "driver_version", "up", "pci", "firmware",
                                      "operations"}),
            keys);
}

// A refused run names its reason right after the outcome; no other run has the key.
TEST(ResultsJsonTest, ErrorKeyOnlyForARefusedRun) {
  RunResults run = updateRun();
  run.adapters.clear();
  nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(resultsJson(run));
  // The key is missing altogether here; a null error would fail this check.
  EXPECT_FALSE(parsed.contains("error"));

  run.error = "untrusted-flash-tool";
  parsed = nlohmann::ordered_json::parse(resultsJson(run));
  std::vector<std::string> keys;
  for (const auto& item : parsed.items()) keys.push_back(item.key());
  auto outcome = std::find(keys.begin(), keys.end(), "outcome");
  ASSERT_NE(outcome, keys.end());
  // The place after the outcome is checked against the end first, because the next check reads
  // through it.
  ASSERT_NE(outcome + 1, keys.end());
  EXPECT_EQ(*(outcome + 1), "error");
  EXPECT_EQ(parsed["error"], "untrusted-flash-tool");
}

// Each text is written as the single argument of an otherwise empty run and looked up in the
// output, then the whole output is parsed to show that it is still valid JSON.
TEST(ResultsJsonTest, EscapesEveryText) {
  struct Row {
    std::string text;
    std::string json;  // how the text stands in the file
  };
  const Row rows[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir", "\"C:\\\\dir\""},
      {"%s%n", "\"%s%n\""},
      {"line\nend\ttab\r", "\"line\\nend\\ttab\\r\""},
      {std::string("nul\0byte", 8), "\"nul\\u0000byte\""},
      {"\x01\x1f", "\"\\u0001\\u001f\""},
      {"\x7f", "\"\x7f\""},  // DEL needs no escape
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      // Bytes that are not UTF-8 each become U+FFFD.
      {"bad\xff", "\"bad\xef\xbf\xbd\""},
      {"cut\xc3", "\"cut\xef\xbf\xbd\""},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // a surrogate half
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    RunResults run;
    run.arguments = {row.text};
    std::string json = resultsJson(run);
    // The surrounding text and the four spaces tie the match to the whole array, so extra bytes
    // before or after the expected string make it fail.
    EXPECT_NE(std::string::npos, json.find("\"arguments\": [\n    " + row.json + "\n  ],\n")) << json;
    EXPECT_NO_THROW(nlohmann::json::parse(json));
  }
}

TEST(ResultsJsonTest, HugeTextsComeThroughWhole) {
  std::string huge;
  // The index runs from 0 to 6, so the literal's closing NUL is never picked. Four of the seven
  // characters need an escape: each group of 7 grows to 15 in the file, which makes the output
  // well over twice as long as the 262144 characters put in.
  for (int i = 0; i < (1 << 18); ++i) huge.push_back(static_cast<char>("ab\"\\\n\x01z"[i % 7]));
  RunResults run;
  run.log = huge;
  ResultAdapter adapter;
  adapter.mac = huge;
  run.adapters = {adapter};
  // The parsed values are compared with the original, so a text cut short or an escape split in
  // two would show.
  nlohmann::json parsed = nlohmann::json::parse(resultsJson(run));
  EXPECT_EQ(huge, parsed["log"].get<std::string>());
  EXPECT_EQ(huge, parsed["adapters"][0]["mac"].get<std::string>());
}

// 1797623225 seconds are 20805 whole days and 71225 seconds, and 71225 is 19 * 3600 + 47 * 60 + 5,
// hence 19:47:05. A conversion to local time would fail wherever the zone is not UTC.
TEST(ResultsJsonTest, TimestampsAreUtc) {
  EXPECT_EQ("1970-01-01T00:00:00Z", utcTimestamp(0));
  EXPECT_EQ("2026-12-18T19:47:05Z", utcTimestamp(kStarted));
}

}  // namespace
