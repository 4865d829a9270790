// Reading the results files of a log directory into runs, and showing them.
#include "history/history.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/control_bytes.h"
#include "base/safe_file_io.h"
#include "nicflash/log_files.h"
#include "nicflash/results_words.h"

namespace history {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kNameSuffix = ".json";
// Far beyond the results file of any machine; a larger file is not one of ours.
constexpr size_t kFileLimit = 64u << 20;
constexpr const char* kRunColumns[] = {"finished",     "mode",           "outcome",       "exit_status",
                                       "adapters",     "images_updated", "images_failed", "reboot_required",
                                       "build_version"};
constexpr const char* kAdapterColumns[] = {"finished", "mode",   "outcome", "index",
                                           "image",    "before", "after"};
constexpr const char* kUpdated[] = {kImageUpdated, kImageUpdatedRebootNeeded};
constexpr const char* kFailed[] = {kImageFailed, kImageFileMissing, kImageBoardVariantUnknown};

bool isResultsName(const std::string& name) {
  const size_t prefix = std::strlen(kLogNameStem), suffix = std::strlen(kNameSuffix);
  return name.size() >= prefix + suffix && name.compare(0, prefix, kLogNameStem) == 0 &&
         name.compare(name.size() - suffix, suffix, kNameSuffix) == 0;
}

// The file's text; false with the reason. A link or anything but a regular file is
// never opened as one (a FIFO would block).
bool readRegular(const std::string& path, std::string* text, std::string* err) {
  struct stat st {};
  int error = 0;
  ReadFault fault = readRegularFile(AT_FDCWD, path, kFileLimit, text, &st, &error);
  if (fault == ReadFault::kTooLarge) *err = "larger than any results file";
  if (fault == ReadFault::kNotRegular || fault == ReadFault::kSystem)
    *err = readFaultText(fault, error, kFileLimit);
  return fault == ReadFault::kNone;
}

bool text(const Json& doc, const char* key, std::string* out, std::string* err) {
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_string()) return *err = std::string("no text \"") + key + "\"", false;
  *out = it->get<std::string>();
  return true;
}

bool anyOf(const std::string& word, const char* const* words, size_t count) {
  return std::find_if(words, words + count, [&](const char* w) { return word == w; }) != words + count;
}

// Bytes that would break a tab-separated line are shown as "?".
std::string cell(const std::string& value) { return controlBytesAsQuestionMarks(value); }

std::string cell(const Json& value) {
  if (value.is_null()) return "-";
  if (value.is_string()) return cell(value.get<std::string>());
  return value.dump();
}

std::string line(const std::vector<Json>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += '\t';
    out += cell(values[i]);
  }
  out += '\n';
  return out;
}

std::string header(const char* const* columns, size_t count) {
  std::vector<Json> names(columns, columns + count);
  return line(names);
}

Json runJson(const Run& run) {
  Json out = Json::object();
  out["finished"] = run.finished;
  out["mode"] = run.mode;
  out["outcome"] = run.outcome;
  out["exit_status"] = run.exitStatus;
  out["adapters"] = run.adapters;
  out["images_updated"] = run.imagesUpdated;
  out["images_failed"] = run.imagesFailed;
  out["reboot_required"] = run.rebootRequired;
  out["build_version"] = run.buildVersion ? Json(*run.buildVersion) : Json(nullptr);
  return out;
}

Json versionOf(const Json& adapter, const char* firmwareKey, const char* image) {
  auto firmware = adapter.find(firmwareKey);
  if (firmware == adapter.end() || !firmware->is_object()) return nullptr;
  auto version = firmware->find(image);
  if (version == firmware->end() || !version->is_string()) return nullptr;
  return *version;
}

// One object per run, adapter function with the MAC, and image it carried before or after.
std::vector<Json> adapterRows(const std::vector<Run>& runs, const std::string& mac) {
  std::vector<Json> rows;
  for (const Run& run : runs) {
    for (size_t index = 0; index < run.adaptersJson.size(); ++index) {
      const Json& adapter = run.adaptersJson[index];
      auto listed = adapter.find("mac");
      if (listed == adapter.end() || !listed->is_string() ||
          strcasecmp(listed->get<std::string>().c_str(), mac.c_str()) != 0) {
        continue;
      }
      for (const char* image : kFirmwareKeys) {
        Json before = versionOf(adapter, "firmware", image),
             after = versionOf(adapter, "firmware_after", image);
        if (before.is_null() && after.is_null()) continue;
        Json row = Json::object();
        row["finished"] = run.finished;
        row["mode"] = run.mode;
        row["outcome"] = run.outcome;
        row["index"] = index;
        row["image"] = image;
        row["before"] = before;
        row["after"] = after;
        rows.push_back(row);
      }
    }
  }
  return rows;
}

std::string dumped(const Json& json) {
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

bool parseRun(const std::string& content, Run* run, std::string* err) {
  Json doc = Json::parse(content, nullptr, false);
  if (doc.is_discarded()) return *err = "not JSON", false;
  if (!doc.is_object() || doc.value("schema", Json()) != kResultsSchema) {
    return *err = std::string("not a results file of schema ") + kResultsSchema, false;
  }
  if (!text(doc, "finished", &run->finished, err) || !text(doc, "mode", &run->mode, err) ||
      !text(doc, "outcome", &run->outcome, err)) {
    return false;
  }
  auto status = doc.find("exit_status");
  if (status == doc.end() || !status->is_number_integer()) return *err = "no number \"exit_status\"", false;
  run->exitStatus = status->get<int>();
  auto reboot = doc.find("reboot_required");
  run->rebootRequired = reboot != doc.end() && reboot->is_boolean() && reboot->get<bool>();
  auto build = doc.find("build_version");
  if (build != doc.end() && build->is_string()) run->buildVersion = build->get<std::string>();
  auto adapters = doc.find("adapters");
  if (adapters == doc.end() || !adapters->is_array()) return *err = "no array \"adapters\"", false;
  run->adaptersJson = *adapters;
  run->adapters = static_cast<int>(adapters->size());
  for (const Json& adapter : *adapters) {
    if (!adapter.is_object()) return *err = "an adapter that is not an object", false;
    auto update = adapter.find("update");
    if (update == adapter.end() || !update->is_object()) continue;
    auto images = update->find("images");
    if (images == update->end() || !images->is_array()) continue;
    for (const Json& image : *images) {
      const Json result = image.is_object() ? image.value("result", Json()) : Json();
      if (!result.is_string()) continue;
      const std::string word = result.get<std::string>();
      if (anyOf(word, kUpdated, std::size(kUpdated))) ++run->imagesUpdated;
      if (anyOf(word, kFailed, std::size(kFailed))) ++run->imagesFailed;
    }
  }
  return true;
}

bool readRuns(const std::string& dir, std::vector<Run>* runs, std::vector<Skipped>* skipped,
              std::string* err) {
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) return *err = std::strerror(errno), false;
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = readdir(handle)) names.emplace_back(entry->d_name);
  const int readError = errno;
  closedir(handle);
  if (readError != 0) return *err = std::strerror(readError), false;
  std::sort(names.begin(), names.end());

  const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  for (const std::string& name : names) {
    // The link's name holds the latest run again, also where a copy took the link's
    // target in its place.
    if (!isResultsName(name) || name == kResultsLinkName) continue;
    const std::string path = prefix + name;
    struct stat st {};
    // Anything but a file is passed over quietly.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string content, why;
    Run run;
    run.file = name;
    if (!readRegular(path, &content, &why) || !parseRun(content, &run, &why)) {
      skipped->push_back({path, why});
      continue;
    }
    runs->push_back(std::move(run));
  }
  std::stable_sort(runs->begin(), runs->end(), [](const Run& a, const Run& b) {
    return a.finished != b.finished ? a.finished > b.finished : a.file > b.file;
  });
  return true;
}

std::string runsTable(const std::vector<Run>& runs) {
  std::string out = header(kRunColumns, std::size(kRunColumns));
  for (const Run& run : runs) {
    Json row = runJson(run);
    std::vector<Json> values;
    for (const char* column : kRunColumns) values.push_back(row[column]);
    out += line(values);
  }
  return out;
}

std::string runsJson(const std::vector<Run>& runs) {
  Json out = Json::array();
  for (const Run& run : runs) out.push_back(runJson(run));
  return dumped(out);
}

std::string adapterTable(const std::vector<Run>& runs, const std::string& mac) {
  std::string out = header(kAdapterColumns, std::size(kAdapterColumns));
  for (Json& row : adapterRows(runs, mac)) {
    std::vector<Json> values;
    for (const char* column : kAdapterColumns) values.push_back(row[column]);
    out += line(values);
  }
  return out;
}

std::string adapterJson(const std::vector<Run>& runs, const std::string& mac) {
  Json out = Json::array();
  for (Json& row : adapterRows(runs, mac)) out.push_back(row);
  return dumped(out);
}

}  // namespace history
