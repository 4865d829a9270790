// Judging each host's simulated run from its results file.
#include "preview/host_preview.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "nicflash/package_files.h"
#include "nicflash/results_words.h"
#include "preview/fail.h"

namespace preview {
namespace {

using nlohmann::json;

// Inventories of these version report outcomes list every adapter the host has.
constexpr const char* kCompleteOutcomes[] = {kOutcomeSuccess, kOutcomeNoAdapter};

// The run's image results that mean the flash tool was given the file. The simulated
// tool answers 0; the others are listed so that a run of another kind reads the same.
constexpr const char* kOfferedResults[] = {kImageUpdated, kImageUpdatedRebootNeeded, kImageNotNeeded};

const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> textOf(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

bool flag(const json& object, const char* key) {
  const json* value = member(object, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

void addMissing(HostPreview* host, const std::string& file) {
  if (std::find(host->missingFiles.begin(), host->missingFiles.end(), file) == host->missingFiles.end())
    host->missingFiles.push_back(file);
}

bool isOffered(const std::string& result) {
  return std::any_of(std::begin(kOfferedResults), std::end(kOfferedResults),
                     [&](const char* r) { return result == r; });
}

bool parseImage(const json& value, ImagePreview* image, std::string* why) {
  std::optional<std::string> type = textOf(value, "type"), file = textOf(value, "file"),
                             result = textOf(value, "result");
  if (!type || !file || !result) return failWith(why, "an image without \"type\", \"file\" or \"result\"");
  image->type = *type;
  image->file = *file;
  image->forced = flag(value, "forced");
  const json* code = member(value, "tool_exit_code");
  if (code != nullptr && code->is_number_integer()) image->toolExitCode = code->get<int>();
  if (isOffered(*result)) {
    image->status = "would-be-offered";
  } else if (*result == kImageFileMissing || *result == kImageSkippedByMarker ||
             *result == kImageChangedAfterVerification) {
    image->status = *result;
  } else {
    image->status = "refused";
  }
  return true;
}

bool parseAdapter(const json& value, AdapterPreview* a, std::string* why) {
  std::optional<std::string> mac = textOf(value, "mac");
  if (!mac) return failWith(why, "an adapter without \"mac\"");
  a->mac = *mac;
  a->deviceId = textOf(value, "device_id").value_or("");
  a->model = textOf(value, "model");
  a->driverVersion = textOf(value, "driver_version");
  const json* pci = member(value, "pci");
  a->libraryReported = (pci != nullptr && pci->is_object()) || a->driverVersion.has_value();
  const json* update = member(value, "update");
  a->stopsRun = flag(value, "ended_early");
  if (update == nullptr || update->is_null()) {
    a->state = a->stopsRun ? kEligible : "not-reached";
    return true;
  }
  if (!update->is_object()) return failWith(why, "an adapter whose \"update\" is not an object");
  a->stopsRun = a->stopsRun || flag(*update, "ended_early");
  if (flag(*update, "skipped_same_bus")) {
    a->state = "skipped-same-bus";
    return true;
  }
  std::optional<std::string> eligibility = textOf(*update, "eligibility");
  if (!eligibility) return failWith(why, "an adapter's update without \"eligibility\"");
  a->state = *eligibility;
  a->crcCheck = textOf(*update, "crc_check");
  const json* images = member(*update, "images");
  if (images != nullptr && images->is_array()) {
    for (const json& entry : *images) {
      ImagePreview image;
      if (!parseImage(entry, &image, why)) return false;
      a->images.push_back(image);
    }
  }
  return true;
}

bool readRunResults(const std::string& text, HostPreview* host, std::string* why) {
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return failWith(why, "not a JSON object");
  if (textOf(doc, "schema") != kResultsSchema)
    return failWith(why, std::string("no \"schema\" ") + kResultsSchema);
  const json* status = member(doc, "exit_status");
  if (status == nullptr || !status->is_number_integer()) return failWith(why, "no \"exit_status\"");
  host->runExitStatus = status->get<int>();
  host->runOutcome = textOf(doc, "outcome").value_or("");
  const json* adapters = member(doc, "adapters");
  if (adapters == nullptr || !adapters->is_array()) return failWith(why, "no \"adapters\" list");
  bool readBuildVersion = false;
  for (const json& entry : *adapters) {
    AdapterPreview a;
    if (!parseAdapter(entry, &a, why)) return false;
    for (const ImagePreview& image : a.images) {
      if (image.status == kImageFileMissing) addMissing(host, image.file);
    }
    // Every adapter the sequence takes up has the build version read first.
    if (a.state != "not-reached" && a.state != "skipped-same-bus") readBuildVersion = true;
    host->adapters.push_back(a);
  }
  const json* buildVersion = member(doc, "build_version");
  if (readBuildVersion && (buildVersion == nullptr || buildVersion->is_null())) {
    addMissing(host, kBuildVersionFile);
    host->writesNothing = true;
    for (AdapterPreview& a : host->adapters) {
      if (a.stopsRun) a.images.clear();
    }
  }
  return true;
}

// The last line of a text that has one; what a failing program said last.
std::string lastLine(const std::string& text) {
  size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

}  // namespace

std::string inventoryProblem(const HostInventory& inventory) {
  for (const char* outcome : kCompleteOutcomes) {
    if (inventory.outcome == outcome) return "";
  }
  return "its newest version report ended with " + inventory.outcome;
}

HostPreview unpreviewedHost(const HostSource& source, const std::string& error) {
  HostPreview host;
  host.host = source.host;
  host.resultsFile = source.inventory.resultsFile;
  host.finished = source.inventory.finished;
  host.error = error;
  return host;
}

HostPreview hostPreview(const HostSource& source, const std::string& variant, const SandboxResult& run,
                        const PackageFacts& package) {
  HostPreview host = unpreviewedHost(source, "");
  host.variant = variant;
  if (!run.error.empty()) {
    host.error = run.error;
    return host;
  }
  if (run.resultsText.empty()) {
    host.error = "the run left no results file";
    if (run.signal != 0) {
      host.error += "; nicflash died by signal " + std::to_string(run.signal);
    } else {
      host.error += "; nicflash ended with exit status " + std::to_string(run.exitStatus);
    }
    std::string last = lastLine(run.stderrTail);
    if (!last.empty()) host.error += ": " + last;
    return host;
  }
  std::string why;
  if (!readRunResults(run.resultsText, &host, &why)) {
    HostPreview failed = unpreviewedHost(source, "the run's results file cannot be read: " + why);
    failed.variant = variant;
    return failed;
  }
  if (!package.hasTool && host.adapters.empty()) addMissing(&host, kToolName);
  return host;
}

HostStatus hostStatus(const HostPreview& host) {
  if (!host.error.empty()) return HostStatus::kNotPreviewed;
  if (!host.missingFiles.empty()) return HostStatus::kMissingFiles;
  if (host.runExitStatus != 0) return HostStatus::kWouldFail;
  return HostStatus::kReady;
}

const HostStatusText& hostStatusText(HostStatus status) {
  for (const HostStatusText& row : kHostStatusTexts) {
    if (row.status == status) return row;
  }
  return kHostStatusTexts[std::size(kHostStatusTexts) - 1];
}

bool everyFilePresent(const std::vector<HostPreview>& hosts) {
  return std::all_of(hosts.begin(), hosts.end(), [](const HostPreview& h) {
    HostStatus status = hostStatus(h);
    return status == HostStatus::kReady || status == HostStatus::kWouldFail;
  });
}

std::map<std::string, HostStatus> statusByHost(const std::vector<HostPreview>& hosts) {
  std::map<std::string, HostStatus> worst;
  for (const HostPreview& h : hosts) {
    HostStatus status = hostStatus(h);
    auto [it, fresh] = worst.emplace(h.host, status);
    if (!fresh && status > it->second) it->second = status;
  }
  return worst;
}

// Missing files with the hosts that need them, in the order first found.
MissingFiles missingByFile(const std::vector<HostPreview>& hosts) {
  std::vector<std::pair<std::string, std::vector<std::string>>> files;
  for (const HostPreview& h : hosts) {
    for (const std::string& file : h.missingFiles) {
      auto it = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == file; });
      if (it == files.end()) it = files.insert(files.end(), {file, {}});
      if (std::find(it->second.begin(), it->second.end(), h.host) == it->second.end())
        it->second.push_back(h.host);
    }
  }
  return files;
}

}  // namespace preview
