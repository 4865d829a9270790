// nicflash-history: the runs that the results files of a log directory tell of, newest
// first, as a table or as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace history {

// One results file, as far as the history shows it.
struct Run {
  std::string file;  // the file's name in the directory
  std::string finished;
  std::string mode;
  std::string outcome;
  int exitStatus = 0;
  int adapters = 0;
  int imagesUpdated = 0;  // "updated" and "updated-reboot-needed"
  int imagesFailed = 0;   // "failed", "file-missing" and "board-variant-unknown"
  bool rebootRequired = false;
  std::optional<std::string> buildVersion;
  nlohmann::ordered_json adaptersJson;  // the file's "adapters", for --adapter
};

// A file of the directory that could not be used, and why.
struct Skipped {
  std::string path;
  std::string reason;
};

// The runs of the regular korvfwup*.json files of dir (no links, no hidden files), newest
// first by "finished", ties by name with the later name first. False with the reason when
// the directory cannot be read.
bool readRuns(const std::string& dir, std::vector<Run>* runs, std::vector<Skipped>* skipped,
              std::string* err);

// One results file's text as a run; false with the reason it cannot be used.
bool parseRun(const std::string& text, Run* run, std::string* err);

// The table (a header, then one tab-separated line per run) or the JSON array.
std::string runsTable(const std::vector<Run>& runs);
std::string runsJson(const std::vector<Run>& runs);

// The firmware versions of the adapter(s) with this MAC (case ignored), run by run and
// image by image, before and after the run.
std::string adapterTable(const std::vector<Run>& runs, const std::string& mac);
std::string adapterJson(const std::vector<Run>& runs, const std::string& mac);

}  // namespace history
