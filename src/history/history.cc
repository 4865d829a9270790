// Reading the results files of a log directory into runs, and showing them.
#include "history/history.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "nicflash/log_files.h"
#include "nicflash/results_words.h"
#include "results/results_record.h"

namespace history {

namespace {

using Json = nlohmann::ordered_json;
using results::Value;

constexpr const char* kRunColumns[] = {"finished",      "mode",           "outcome",       "exit_status",
                                       "adapters",      "images_updated", "images_failed", "reboot_required",
                                       "build_version", "error",          "file"};
constexpr const char* kAdapterColumns[] = {"finished", "mode",   "outcome", "index",
                                           "image",    "before", "after"};
constexpr const char* kUpdated[] = {kImageUpdated, kImageUpdatedRebootNeeded};
constexpr const char* kFailed[] = {kImageFailed, kImageFileMissing, kImageBoardVariantUnknown,
                                   kImageChangedAfterVerification};
// korvfwup*.json, as the manual says, but the link to the latest run, which holds that
// run again.
bool isResultsName(const std::string& name) {
  return matchesResultsPattern(name) && name != resultsLinkName();
}

template <size_t N>
bool anyOf(const std::string& word, const char* const (&words)[N]) {
  return std::find_if(words, words + N, [&](const char* w) { return word == w; }) != words + N;
}

// The version of image in a firmware object, if the file gives it as a text.
std::optional<std::string> versionOf(const Value& firmware, const results::Members& versions,
                                     const char* image) {
  const Value* version = firmware.type == Value::Type::kObject ? results::memberOf(versions, image) : nullptr;
  if (version == nullptr || results::textOf(*version) == nullptr) return std::nullopt;
  return version->text;
}

// One adapter of the file into the run: its image results counted, and its versions
// when it is the adapter asked for.
bool addAdapter(const results::Adapter& adapter, size_t index, const std::string& mac, Run* run,
                std::string* err) {
  if (adapter.type != Value::Type::kObject) return *err = "an adapter that is not an object", false;
  ++run->adapters;
  if (adapter.update.type == Value::Type::kObject && adapter.images.type == Value::Type::kArray) {
    for (const results::Image& image : adapter.imageResults) {
      const std::string* word = results::textOf(image.result);
      if (image.type != Value::Type::kObject || word == nullptr) continue;
      if (anyOf(*word, kUpdated)) ++run->imagesUpdated;
      if (anyOf(*word, kFailed)) ++run->imagesFailed;
    }
  }
  const std::string* listed = results::textOf(adapter.mac);
  if (mac.empty() || listed == nullptr || strcasecmp(listed->c_str(), mac.c_str()) != 0) return true;
  for (const char* image : kFirmwareKeys) {
    AdapterImage row;
    row.index = index;
    row.image = image;
    row.before = versionOf(adapter.firmware, adapter.firmwareVersions, image);
    row.after = versionOf(adapter.firmwareAfter, adapter.firmwareAfterVersions, image);
    if (row.before || row.after) run->adapterImages.push_back(std::move(row));
  }
  return true;
}

bool text(const Value& value, const char* key, std::string* out, std::string* err) {
  if (results::textOf(value) == nullptr) return *err = std::string("no text \"") + key + "\"", false;
  *out = value.text;
  return true;
}

bool exitStatus(const Value& status, int* out, std::string* err) {
  if (status.type == Value::Type::kAbsent) return *err = "no number \"exit_status\"", false;
  std::int64_t value = -1;
  if (status.type == Value::Type::kUnsigned && status.unsignedNumber <= 255)
    value = static_cast<std::int64_t>(status.unsignedNumber);
  if (status.type == Value::Type::kInteger) value = status.integer;
  if (value < 0 || value > 255) return *err = kExitStatusReason, false;
  *out = static_cast<int>(value);
  return true;
}

// A code point that would steer a terminal: C0, DEL, C1 and the bidirectional controls.
bool isSteering(std::uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0x200e || cp == 0x200f ||
         (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

// The length of the UTF-8 sequence at text[i] and its code point; 0 when it is none.
size_t decode(const std::string& text, size_t i, std::uint32_t* cp) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  std::uint32_t value = 0, least = 0;
  if (lead < 0x80) return *cp = lead, 1;
  if ((lead & 0xe0) == 0xc0) length = 2, value = lead & 0x1f, least = 0x80;
  if ((lead & 0xf0) == 0xe0) length = 3, value = lead & 0x0f, least = 0x800;
  if ((lead & 0xf8) == 0xf0) length = 4, value = lead & 0x07, least = 0x10000;
  if (length == 0 || i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
    value = value << 6 | (byte(i + k) & 0x3f);
  }
  if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
  *cp = value;
  return length;
}

std::string cell(const Json& value) {
  if (value.is_null()) return "-";
  if (value.is_string()) return tableText(value.get<std::string>());
  return value.dump();
}

// The number of code points of a displayed cell (valid UTF-8: tableText made it so).
size_t width(const std::string& text) {
  return static_cast<size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

// The header and rows of cells under the layout.
std::string laidOut(const std::vector<std::vector<std::string>>& rows, Layout layout) {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()));
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], width(row[i]));
  }
  std::string out;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      out += row[i];
      if (i + 1 == row.size()) break;
      if (layout == Layout::kTabs) {
        out += '\t';
      } else {
        out.append(widths[i] - width(row[i]) + 2, ' ');
      }
    }
    out += '\n';
  }
  return out;
}

template <size_t N>
std::string table(const char* const (&columns)[N], const std::vector<Json>& objects, Layout layout) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(columns, columns + N));
  for (const Json& object : objects) {
    std::vector<std::string> cells;
    for (const char* column : columns) cells.push_back(cell(object[column]));
    rows.push_back(std::move(cells));
  }
  return laidOut(rows, layout);
}

Json optionalText(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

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
  out["build_version"] = optionalText(run.buildVersion);
  out["error"] = optionalText(run.error);
  out["file"] = run.file;
  return out;
}

// One object per run, function with the MAC, and image it carried before or after.
std::vector<Json> adapterRows(const std::vector<Run>& runs) {
  std::vector<Json> rows;
  for (const Run& run : runs) {
    for (const AdapterImage& image : run.adapterImages) {
      Json row = Json::object();
      row["finished"] = run.finished;
      row["mode"] = run.mode;
      row["outcome"] = run.outcome;
      row["index"] = image.index;
      row["image"] = image.image;
      row["before"] = optionalText(image.before);
      row["after"] = optionalText(image.after);
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

std::string dumped(const Json& json) {
  return escapedJson(json.dump(2, ' ', false, Json::error_handler_t::replace)) + "\n";
}

}  // namespace

std::string tableText(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size();) {
    std::uint32_t cp = 0;
    const size_t length = decode(value, i, &cp);
    if (length == 0 || isSteering(cp)) {
      out += '?';
      i += length == 0 ? 1 : length;
    } else {
      out.append(value, i, length);
      i += length;
    }
  }
  return out;
}

std::string escapedJson(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  char escape[16];
  bool inString = false;  // outside strings only the layout's spaces and line ends
  for (size_t i = 0; i < json.size();) {
    if (inString && json[i] == '\\' && i + 1 < json.size()) {
      // The short escapes of C0 become \u escapes as well; any other escape stays.
      static constexpr char kShort[] = "btnfr";
      static constexpr char kCodes[] = {'\b', '\t', '\n', '\f', '\r'};
      const char* shortForm = json[i + 1] == '\0' ? nullptr : std::strchr(kShort, json[i + 1]);
      if (shortForm != nullptr) {
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(kCodes[shortForm - kShort]));
        out += escape;
      } else {
        out.append(json, i, 2);
      }
      i += 2;
      continue;
    }
    if (json[i] == '"') inString = !inString;
    std::uint32_t cp = 0;
    const size_t length = decode(json, i, &cp);
    if (inString && length != 0 && isSteering(cp)) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(cp));
      out += escape;
    } else {
      out.append(json, i, length == 0 ? 1 : length);
    }
    i += length == 0 ? 1 : length;
  }
  return out;
}

bool parseRun(const std::string& content, const std::string& mac, Run* run, std::string* err) {
  size_t index = 0;
  const results::AdapterSink sink = [&](results::Adapter&& adapter, std::string* why) {
    return addAdapter(adapter, index++, mac, run, why);
  };
  results::Record doc;
  if (!results::parseResults(content, sink, &doc, err)) return false;
  const std::string* schema = results::textOf(doc.schema);
  if (doc.type != Value::Type::kObject || schema == nullptr || *schema != kResultsSchema) {
    return *err = std::string("not a results file of schema ") + kResultsSchema, false;
  }
  if (!text(doc.finished, kKeyFinished, &run->finished, err) || !text(doc.mode, kKeyMode, &run->mode, err) ||
      !text(doc.outcome, kKeyOutcome, &run->outcome, err) ||
      !exitStatus(doc.exitStatus, &run->exitStatus, err)) {
    return false;
  }
  run->rebootRequired = doc.rebootRequired.type == Value::Type::kBool && doc.rebootRequired.truth;
  if (results::textOf(doc.buildVersion)) run->buildVersion = doc.buildVersion.text;
  if (results::textOf(doc.error)) run->error = doc.error.text;
  if (doc.adapters.type != Value::Type::kArray) return *err = "no array \"adapters\"", false;
  return true;
}

bool readRuns(const std::string& dir, const std::string& mac, std::vector<Run>* runs,
              std::vector<Skipped>* skipped, std::string* err) {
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
    if (!isResultsName(name)) continue;
    const std::string path = prefix + name;
    struct stat st {};
    // Anything but a file is passed over quietly.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string content, why;
    Run run;
    run.file = name;
    if (!results::readResultsFile(path, &content, &why) || !parseRun(content, mac, &run, &why)) {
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

std::vector<Run> runsOfModes(std::vector<Run> runs, const std::vector<std::string>& modes) {
  if (modes.empty()) return runs;
  runs.erase(std::remove_if(runs.begin(), runs.end(),
                            [&](const Run& run) {
                              return std::find(modes.begin(), modes.end(), run.mode) == modes.end();
                            }),
             runs.end());
  return runs;
}

std::string runsTable(const std::vector<Run>& runs, Layout layout) {
  std::vector<Json> objects;
  for (const Run& run : runs) objects.push_back(runJson(run));
  return table(kRunColumns, objects, layout);
}

std::string runsJson(const std::vector<Run>& runs) {
  Json out = Json::array();
  for (const Run& run : runs) out.push_back(runJson(run));
  return dumped(out);
}

std::string adapterTable(const std::vector<Run>& runs, Layout layout) {
  return table(kAdapterColumns, adapterRows(runs), layout);
}

std::string adapterJson(const std::vector<Run>& runs) {
  Json out = Json::array();
  for (Json& row : adapterRows(runs)) out.push_back(std::move(row));
  return dumped(out);
}

}  // namespace history
