// A results file from another host as nicflash-history reads it, and what the history
// writes of it: the table holds no code point that steers a terminal, and the JSON holds
// the same texts, with those code points escaped.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_support.h"
#include "history/history.h"
#include "results/results_record.h"

namespace {

using fuzzsupport::check;

// Nothing but tabs and line ends that the table view would still change.
void checkTable(const std::string& table) {
  std::string cells;
  for (char c : table) cells += c == '\t' || c == '\n' ? ' ' : c;
  check(history::tableText(cells) == cells);
}

void checkJson(const std::string& json, const history::Run& run) {
  check(history::escapedJson(json) == json);
  const nlohmann::ordered_json back = nlohmann::ordered_json::parse(json, nullptr, false);
  check(back.is_array() && back.size() == 1);
  check(back[0]["mode"] == run.mode && back[0]["outcome"] == run.outcome);
  check(run.buildVersion ? back[0]["build_version"] == *run.buildVersion
                         : back[0]["build_version"].is_null());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > results::kFileLimit) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  history::Run run;
  std::string err;
  if (!history::parseRun(text, "001018a1b2c0", &run, &err)) {
    check(!err.empty());
    return 0;
  }
  check(run.exitStatus >= 0 && run.exitStatus <= 255);
  check(run.imagesUpdated + run.imagesFailed <= size);
  for (const history::Layout layout : {history::Layout::kPadded, history::Layout::kTabs}) {
    checkTable(history::runsTable({run}, layout));
    checkTable(history::adapterTable({run}, layout));
  }
  checkJson(history::runsJson({run}), run);
  return 0;
}
