// nicflash-history: the runs that the results files of a log directory tell of, newest
// first, as a table or as JSON.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace history {

inline constexpr const char* kExitStatusReason = "exit_status is not an integer from 0 to 255";

// The mode words of results files (the run mode table's names but that of -?, which
// leaves none), and those of the update modes, for --mode and --updates.
inline constexpr const char* kModeWords[] = {
    "update",
    "silent-update",
    "version-report",
    "invalid-command-line",
    "disable-management-firmware",
    "crc-check",
    "forced-update",
    "silent-forced-update",
    "ncsi-enable",
    "ncsi-disable",
    "iscsi-cfg-update",
    "dir-report",
    "iscsi-cfg-version-report",
};
inline constexpr const char* kUpdateModeWords[] = {"update", "silent-update", "forced-update",
                                                   "silent-forced-update", "iscsi-cfg-update"};

// One image of the adapter asked for (--adapter) in one run: the version its first look
// found and the one its second look found, either missing.
struct AdapterImage {
  size_t index = 0;  // the function's position in the run's adapters
  std::string image;
  std::optional<std::string> before;
  std::optional<std::string> after;
};

// One results file, as far as the history shows it: only what it prints is kept, so
// that memory grows with the number of runs, not with the size of their files.
struct Run {
  std::string file;  // the file's name in the directory
  std::string finished;
  std::string mode;
  std::string outcome;
  int exitStatus = 0;
  size_t adapters = 0;
  size_t imagesUpdated = 0;  // "updated" and "updated-reboot-needed"
  size_t imagesFailed = 0;  // "failed", "file-missing", "board-variant-unknown", "changed-after-verification"
  bool rebootRequired = false;
  std::optional<std::string> buildVersion;
  std::optional<std::string> error;         // the word of a run that ended early
  std::vector<AdapterImage> adapterImages;  // of the adapter asked for, in file order
};

// A file of the directory that could not be used, and why.
struct Skipped {
  std::string path;
  std::string reason;
};

// The runs of the regular korvfwup*.json files of dir (no links, no hidden files), newest
// first by "finished", ties by name with the later name first; with a MAC, each run also
// holds that adapter's images (case ignored). False with the reason when the directory
// cannot be read.
bool readRuns(const std::string& dir, const std::string& mac, std::vector<Run>* runs,
              std::vector<Skipped>* skipped, std::string* err);

// One results file's text as a run (with the images of the adapter with this MAC, none
// when empty); false with the reason it cannot be used.
bool parseRun(const std::string& text, const std::string& mac, Run* run, std::string* err);

// Only the runs of these modes (all when none is given).
std::vector<Run> runsOfModes(std::vector<Run> runs, const std::vector<std::string>& modes);

// How a table is laid out: columns padded to their widest cell (in code points) and
// two spaces apart, the last one unpadded; or tab-separated.
enum class Layout { kPadded, kTabs };

// The table (a header, then one line per run) or the JSON array.
std::string runsTable(const std::vector<Run>& runs, Layout layout);
std::string runsJson(const std::vector<Run>& runs);

// The firmware versions of the adapter the runs were read for, run by run and image by
// image, before and after the run.
std::string adapterTable(const std::vector<Run>& runs, Layout layout);
std::string adapterJson(const std::vector<Run>& runs);

// A value as the table shows it: each code point that would steer a terminal (C0, DEL,
// C1, the bidirectional controls) and each byte that is no UTF-8 as one "?".
std::string tableText(const std::string& value);
// JSON text with those code points written as \u escapes, everything else unchanged.
std::string escapedJson(const std::string& json);

}  // namespace history
