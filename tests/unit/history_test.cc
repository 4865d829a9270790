// The history's reading of results files from other hosts (bounded in size and depth,
// exit statuses in range, only what it shows kept) and what it writes of their texts.
#include "history/history.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using HistoryRun = history::Run;
using Json = nlohmann::ordered_json;

// A results file of one adapter, with `adapter` as that adapter and `extra` as further
// members of the top object.
std::string resultsFile(const std::string& adapter = R"({"mac": "001018A1B2C0"})",
                        const std::string& extra = "", const std::string& exitStatus = "0") {
  // The pieces are pasted in as raw text, so a caller can pass a status that is no number, or
  // several adapters separated by commas. Text in extra has to bring its own leading comma.
  return R"({"schema": "nicflash.results/1", "mode": "update", "finished": "2026-12-18T10:00:00Z",
  "outcome": "success", "exit_status": )" +
         exitStatus + R"(, "reboot_required": false, "build_version": "7.14a.1.2b")" + extra +
         R"(, "adapters": [)" + adapter + "]}";
}

// The innermost array is empty and counts as a level: nested(3) is "[[[]]]".
std::string nested(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// "" when the text is a run, else the reason it is skipped.
std::string reasonFor(const std::string& text, HistoryRun* run = nullptr) {
  HistoryRun scratch;
  std::string err;
  // The MAC is given in lower case while most adapters here write it in upper case, so the tests
  // also rely on a match that ignores case.
  return history::parseRun(text, "001018a1b2c0", run ? run : &scratch, &err) ? "" : err;
}

// Both sides of the limit are tried. An adapter is level 3, so 61 arrays inside it reach 64 and
// pass, and 62 reach 65. A member of the top object has one level above it, so there 63 pass and
// 64 do not.
TEST(HistoryReading, NestingDeeperThan64LevelsIsRefusedWhereverItIs) {
  // The top object is level 1, "adapters" level 2, the adapter level 3.
  const struct {
    const char* what;
    // In the firmware case the firmware object is level 4, the 60 arrays reach 64 and the empty
    // object inside them is the 65th.
    std::string text;
    const char* reason;
  } cases[] = {
      {"64 levels in an adapter", resultsFile("{\"x\": " + nested(61) + "}"), ""},
      {"65 levels in an adapter", resultsFile("{\"x\": " + nested(62) + "}"), "nested deeper than 64 levels"},
      {"an adapter a million deep", resultsFile("{\"x\": " + nested(1000000) + "}"),
       "nested deeper than 64 levels"},
      {"an object 65 deep in an adapter's firmware",
       resultsFile(R"({"firmware": {"bc": )" + std::string(60, '[') + "{}" + std::string(60, ']') + "}}"),
       "nested deeper than 64 levels"},
      {"64 levels in a member the history does not show", resultsFile("{}", ", \"x\": " + nested(63)), ""},
      {"65 levels in a member the history does not show", resultsFile("{}", ", \"x\": " + nested(64)),
       "nested deeper than 64 levels"},
      {"a deep file cut short", std::string(200000, '['), "nested deeper than 64 levels"},
  };
  // The file cut short is not valid JSON either, yet the reason must be its depth, so the limit
  // has to act during reading and not after a complete parse.
  for (const auto& c : cases) EXPECT_EQ(reasonFor(c.text), c.reason) << c.what;
}

// The range is judged on the number as written, before any narrowing: 4294967297 is 2^32 + 1 and
// would turn into 1 in 32 bits, as would 2^64 + 1 in 64 bits. "1.0" is refused although its value
// is whole, and "-0" counts as 0.
TEST(HistoryReading, ExitStatusIsAnIntegerFrom0To255) {
  const struct {
    const char* value;
    const char* reason;
    int status;
  } cases[] = {
      {"0", "", 0},
      {"255", "", 255},
      {"171", "", 171},
      {"-0", "", 0},
      {"4294967297", "exit_status is not an integer from 0 to 255", 0},
      {"18446744073709551617", "exit_status is not an integer from 0 to 255", 0},
      {"-1", "exit_status is not an integer from 0 to 255", 0},
      {"256", "exit_status is not an integer from 0 to 255", 0},
      {"1.5", "exit_status is not an integer from 0 to 255", 0},
      {"1.0", "exit_status is not an integer from 0 to 255", 0},
      {"\"1\"", "exit_status is not an integer from 0 to 255", 0},
      {"true", "exit_status is not an integer from 0 to 255", 0},
      {"null", "exit_status is not an integer from 0 to 255", 0},
  };
  for (const auto& c : cases) {
    HistoryRun run;
    EXPECT_EQ(reasonFor(resultsFile("{}", "", c.value), &run), c.reason) << c.value;
    // A refused run has no status to compare; the 0 in those rows is a filler.
    if (*c.reason == '\0') {
      EXPECT_EQ(run.exitStatus, c.status) << c.value;
    }
  }
}

// The totals cover all three adapters, while adapterImages holds only those with the MAC asked
// for. Values of an unexpected type inside an adapter are passed over without refusing the run.
TEST(HistoryReading, KeepsTheShownFieldsOfEveryAdapter) {
  HistoryRun run;
  const std::string adapters =
      R"({"mac": "001018A1B2C0", "firmware": {"bc": "7.12.3", "mfw": 7}, "firmware_after": {"bc": "7.14.3"},
          "update": {"images": [{"result": "updated"}, {"result": "failed"}, 3, {"result": ["failed"]}]},
          "noise": [[[[1]]]]},
         {"mac": "001018FFFFFF", "firmware": {"bc": "1.0"}, "update": {"images": [{"result": "updated"}]}},
         {"mac": "001018a1b2c0", "firmware_after": {"ipmi": "7.14.1"}})";
  ASSERT_EQ(reasonFor(resultsFile(adapters), &run), "");
  EXPECT_EQ(run.adapters, 3u);
  // One updated image comes from the first adapter and one from the second, whose MAC is another.
  EXPECT_EQ(run.imagesUpdated, 2u);
  // The list ["failed"] is not the text "failed", so it adds nothing.
  EXPECT_EQ(run.imagesFailed, 1u);
  // The mfw version is a number and not a text, so it gives no entry; bc of the first adapter and
  // ipmi of the third remain.
  ASSERT_EQ(run.adapterImages.size(), 2u);
  EXPECT_EQ(run.adapterImages[0].index, 0u);
  EXPECT_EQ(run.adapterImages[0].image, "bc");
  EXPECT_EQ(run.adapterImages[0].before, "7.12.3");
  EXPECT_EQ(run.adapterImages[0].after, "7.14.3");
  // The index is the place in the file's adapter list, so the second adapter is counted although
  // it does not match.
  EXPECT_EQ(run.adapterImages[1].index, 2u);
  EXPECT_EQ(run.adapterImages[1].image, "ipmi");
  // ipmi stands only in firmware_after, so there is no version from before.
  EXPECT_FALSE(run.adapterImages[1].before);
  EXPECT_EQ(run.adapterImages[1].after, "7.14.1");

  // Here the second element of the list is a bare number, which refuses the whole run.
  EXPECT_EQ(reasonFor(resultsFile("{}, 1")), "an adapter that is not an object");
  // A repeated "adapters" would leave open which list counts. The repeated "x" in the next check
  // is a member the history does not show, and it passes.
  EXPECT_EQ(reasonFor(resultsFile("{}", ", \"adapters\": []")), "holds \"adapters\" twice in one object");
  EXPECT_EQ(reasonFor(resultsFile("{}", ", \"x\": 1, \"x\": 2")), "");
  EXPECT_EQ(reasonFor(resultsFile("{}") + " x"), "not JSON");
}

TEST(HistoryViews, TableWritesEachSteeringCodePointAsOneQuestionMark) {
  const struct {
    // Some literals are split because a \x escape takes in every hexadecimal digit that follows:
    // "\x9b2J" would read as the escape \x9b2 and a J.
    const char* value;
    const char* shown;
  } cases[] = {
      {"plain 7.14a", "plain 7.14a"},
      {"a\tb\nc\x1b[31m\x7f", "a?b?c?[31m?"},
      {"\xc2\x80\xc2\x9b"
       "2J\xc2\x9f\xc2\xa0",
       "??2J?\xc2\xa0"},  // C1, then NO-BREAK SPACE stays
      {"\xe2\x80\x8e\xe2\x80\x8f|\xe2\x80\xaa\xe2\x80\xae|\xe2\x81\xa6\xe2\x81\xa9", "??|??|??"},
      {"\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xc3\xa9",
       "\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xc3\xa9"},
      {"\x9b"
       "2J \xc2 \xe2\x80 \xc0\x9b \xed\xa0\x80 \xf4\x90\x80\x80",
       "?2J ? ?? ?? ??? ????"},
  };
  for (const auto& c : cases) EXPECT_EQ(history::tableText(c.value), c.shown) << c.value;

  HistoryRun run;
  run.finished = "2026-12-18T10:00:00Z";
  run.mode = "update";
  run.outcome = "success\xe2\x80\xae";
  run.buildVersion = "7.14\x1b]0;owned\x07";
  run.file = "korvfwup\x1b[2J.json";
  const auto tsv = history::Layout::kTabs;
  // A table without runs is just the heading, so cutting off its length leaves the row alone. The
  // unset error is written as "-".
  EXPECT_EQ(
      history::runsTable({run}, tsv).substr(history::runsTable({}, tsv).size()),
      "2026-12-18T10:00:00Z\tupdate\tsuccess?\t0\t0\t0\t0\tfalse\t7.14?]0;owned?\t-\tkorvfwup?[2J.json\n");
}

TEST(HistoryViews, ThePaddedTableCountsCodePointsAndLeavesTheLastColumnUnpadded) {
  HistoryRun wide, narrow;
  wide.finished = "2026-12-18T10:00:00Z";
  wide.mode = "silent-forced-update";
  wide.outcome = "r\xc3\xa9ussi\xe2\x80\xae";  // 7 code points, 10 bytes, the override shown as "?"
  wide.exitStatus = 171;
  wide.adapters = 12;
  wide.buildVersion = "7.14a.1.2b";
  wide.error = "package-manifest-incomplete";
  wide.file = "korvfwup012.json";
  narrow.finished = "2026-12-17T09:00:00Z";
  narrow.mode = "update";
  narrow.outcome = "failed";
  narrow.exitStatus = 1;
  narrow.rebootRequired = true;
  narrow.file = "korvfwup.json";
  // A column is as wide as its widest cell or heading, plus two spaces: the mode column takes 20 +
  // 2. The outcome is measured after replacement, as 7 code points, so its row stays in line. The
  // shorter file name in the last row gets no trailing spaces.
  EXPECT_EQ(
      history::runsTable({wide, narrow}, history::Layout::kPadded),
      "finished              mode                  outcome  exit_status  adapters  images_updated  "
      "images_failed  reboot_required  build_version  error                        file\n"
      "2026-12-18T10:00:00Z  silent-forced-update  r\xc3\xa9ussi?  171          12        0               "
      "0              false            7.14a.1.2b     package-manifest-incomplete  korvfwup012.json\n"
      "2026-12-17T09:00:00Z  update                failed   1            0         0               "
      "0              true             -              -                            korvfwup.json\n");
  // Without rows, each column shrinks to its heading.
  EXPECT_EQ(history::runsTable({}, history::Layout::kPadded),
            "finished  mode  outcome  exit_status  adapters  images_updated  images_failed  reboot_required  "
            "build_version  error  file\n");
}

TEST(HistoryViews, ModeFiltersKeepTheRunsOfAnyModeGiven) {
  std::vector<HistoryRun> runs(4);
  const char* modes[] = {"update", "version-report", "silent-update", "crc-check"};
  for (size_t i = 0; i < runs.size(); ++i) runs[i].mode = modes[i], runs[i].file = std::to_string(i);
  const auto files = [](const std::vector<HistoryRun>& kept) {
    std::string out;
    for (const HistoryRun& run : kept) out += run.file;
    return out;
  };
  // No modes given means no filter.
  EXPECT_EQ(files(history::runsOfModes(runs, {})), "0123");
  // The runs keep their own order, not that of the modes: run 0 comes before run 3 although
  // "crc-check" is named first.
  EXPECT_EQ(files(history::runsOfModes(runs, {"crc-check", "update"})), "03");
  EXPECT_EQ(files(history::runsOfModes(runs, {"forced-update"})), "");
}

TEST(HistoryViews, JsonEscapesExactlyTheSteeringCodePoints) {
  HistoryRun run;
  run.finished = "2026-12-18T10:00:00Z";
  run.mode = "update";
  run.outcome = "\"quoted\" \\ \xc3\xa9 \xe2\x80\xa8";
  const std::string version = "a\x1b[31m\x7f\xc2\x9b\xe2\x80\xae\xe2\x81\xa9\n\t\r\b\f\x01";
  run.buildVersion = version;
  const std::string json = history::runsJson({run});
  // U+2028 and accented letters are not steering code points and stay as raw UTF-8; only the
  // quotes and the backslash are escaped here.
  EXPECT_NE(json.find(R"("outcome": "\"quoted\" \\ )"
                      "\xc3\xa9 \xe2\x80\xa8\""),
            std::string::npos)
      << json;
  EXPECT_NE(
      json.find(
          R"("build_version": "a\u001b[31m\u007f\u009b\u202e\u2069\u000a\u0009\u000d\u0008\u000c\u0001")"),
      std::string::npos)
      << json;
  // Escaped, the text is still the same JSON.
  const Json back = Json::parse(json);
  // Unlike the table's question marks, the escapes lose nothing: parsing gives back the exact
  // bytes.
  EXPECT_EQ(back[0]["build_version"], version);
  EXPECT_EQ(back[0]["outcome"], run.outcome);
}

}  // namespace
