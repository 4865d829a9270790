// Judging each host's simulated run from its results file.
#include "preview/host_preview.h"

#include <algorithm>

#include "nicflash/package_files.h"
#include "nicflash/results_words.h"
#include "preview/fail.h"
#include "results/json_picker.h"
#include "results/results_record.h"

namespace preview {
namespace {

using results::Value;

// Inventories of these version report outcomes list every adapter the host has.
constexpr const char* kCompleteOutcomes[] = {kOutcomeSuccess, kOutcomeNoAdapter};

// The run's image results that mean the flash tool was given the file. The simulated
// tool answers 0; the others are listed so that a run of another kind reads the same.
constexpr const char* kOfferedResults[] = {kImageUpdated, kImageUpdatedRebootNeeded, kImageNotNeeded};

// Empty when the value holds no text, which lets callers tell an absent field from an empty
// string.
std::optional<std::string> optionalText(const Value& value) {
  const std::string* text = results::textOf(value);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// A field that is absent, null or of another type counts as false; only a JSON true sets a flag.
bool flag(const Value& value) { return value.type == Value::Type::kBool && value.truth; }

bool isInteger(const Value& value) {
  return value.type == Value::Type::kUnsigned || value.type == Value::Type::kInteger;
}

// An integer as an int, cut as a conversion cuts it.
int integerOf(const Value& value) {
  return value.type == Value::Type::kUnsigned ? static_cast<int>(value.unsignedNumber)
                                              : static_cast<int>(value.integer);
}

void addMissing(HostPreview* host, const std::string& file) {
  // Keeps each file once, in the order found, so two adapters that need the same image name it a
  // single time.
  if (std::find(host->missingFiles.begin(), host->missingFiles.end(), file) == host->missingFiles.end())
    host->missingFiles.push_back(file);
}

bool isOffered(const std::string& result) {
  return std::any_of(std::begin(kOfferedResults), std::end(kOfferedResults),
                     [&](const char* r) { return result == r; });
}

bool parseImage(const results::Image& value, ImagePreview* image, std::string* why) {
  std::optional<std::string> type = optionalText(value.imageType), file = optionalText(value.file),
                             result = optionalText(value.result);
  // One incomplete image fails its adapter and with it the whole results file, so no host is
  // judged on part of its images.
  if (!type || !file || !result) return failWith(why, "an image without \"type\", \"file\" or \"result\"");
  image->type = *type;
  image->file = *file;
  image->forced = flag(value.forced);
  // Anything but an integer leaves the code unset, and imageText then shows none.
  if (isInteger(value.toolExitCode)) image->toolExitCode = integerOf(value.toolExitCode);
  if (isOffered(*result)) {
    image->status = "would-be-offered";
  } else if (*result == kImageFileMissing || *result == kImageSkippedByMarker ||
             *result == kImageChangedAfterVerification) {
    image->status = *result;
  } else {
    // Every other result counts as a refusal, a word unknown here included, so it shows up among
    // the host's failures and is not taken for an offer.
    image->status = "refused";
  }
  return true;
}

bool parseAdapter(const results::Adapter& value, AdapterPreview* a, std::string* why) {
  std::optional<std::string> mac = optionalText(value.mac);
  if (!mac) return failWith(why, "an adapter without \"mac\"");
  a->mac = *mac;
  a->deviceId = optionalText(value.deviceId).value_or("");
  a->model = optionalText(value.model);
  a->driverVersion = optionalText(value.driverVersion);
  // Either sign is enough: a PCI object, or a driver version. stateDetail uses this to say that
  // the library does not report a downed adapter.
  a->libraryReported = value.pci.type == Value::Type::kObject || a->driverVersion.has_value();
  a->stopsRun = flag(value.endedEarly);
  if (value.update.type == Value::Type::kAbsent || value.update.type == Value::Type::kNull) {
    // Without an update the run either ended at this adapter or never came to it. The first is
    // marked eligible, with stopsRun set, so that the report says the run stops here and does not
    // give a reason for ineligibility.
    a->state = a->stopsRun ? kEligible : "not-reached";
    return true;
  }
  if (value.update.type != Value::Type::kObject)
    return failWith(why, "an adapter whose \"update\" is not an object");
  // The early end may be noted on the adapter or inside its update; either one marks it as the
  // place where the run stops.
  a->stopsRun = a->stopsRun || flag(value.updateEndedEarly);
  // Tested before the eligibility, because a skipped adapter is accepted without one.
  if (flag(value.skippedSameBus)) {
    a->state = "skipped-same-bus";
    return true;
  }
  std::optional<std::string> eligibility = optionalText(value.eligibility);
  if (!eligibility) return failWith(why, "an adapter's update without \"eligibility\"");
  // The word is taken over unchecked. One that has no row in the report's table is shown as "not
  // eligible" with the word itself.
  a->state = *eligibility;
  a->crcCheck = optionalText(value.crcCheck);
  for (const results::Image& entry : value.imageResults) {
    ImagePreview image;
    if (!parseImage(entry, &image, why)) return false;
    a->images.push_back(image);
  }
  return true;
}

bool readRunResults(const std::string& text, HostPreview* host, std::string* why) {
  // The adapters are judged as they come; the first that cannot be read is told only
  // after the top object's faults, as when the whole file was at hand.
  std::vector<AdapterPreview> adapters;
  std::string adapterFault;
  const results::AdapterSink sink = [&](results::Adapter&& adapter, std::string*) {
    AdapterPreview a;
    // After the first fault the later adapters are not read, yet the sink still returns true, so
    // parsing goes on to the end and faults of the top object can be reported first.
    if (adapterFault.empty() && parseAdapter(adapter, &a, &adapterFault)) adapters.push_back(std::move(a));
    return true;
  };
  results::Record doc;
  std::string fault;
  if (!results::parseResults(text, sink, &doc, &fault))
    return failWith(why, fault == results::kNotJsonReason ? "not a JSON object" : fault);
  if (doc.type != Value::Type::kObject) return failWith(why, "not a JSON object");
  // An absent schema compares unequal to the expected text, so a missing one and a different one
  // fail alike.
  if (optionalText(doc.schema) != kResultsSchema)
    return failWith(why, std::string("no \"schema\" ") + kResultsSchema);
  if (!isInteger(doc.exitStatus)) return failWith(why, "no \"exit_status\"");
  // The host is filled in before all checks are done. That does no harm, since hostPreview drops
  // it on failure and builds a fresh one.
  host->runExitStatus = integerOf(doc.exitStatus);
  host->runOutcome = optionalText(doc.outcome).value_or("");
  if (doc.adapters.type != Value::Type::kArray) return failWith(why, "no \"adapters\" list");
  bool readBuildVersion = false;
  for (AdapterPreview& a : adapters) {
    for (const ImagePreview& image : a.images) {
      if (image.status == kImageFileMissing) addMissing(host, image.file);
    }
    // Every adapter the sequence takes up has the build version read first.
    if (a.state != "not-reached" && a.state != "skipped-same-bus") readBuildVersion = true;
    host->adapters.push_back(std::move(a));
  }
  if (!adapterFault.empty()) return failWith(why, adapterFault);
  const Value::Type buildVersion = doc.buildVersion.type;
  // An absent build version means a missing file only if some adapter was taken up. A run that
  // found no adapter did not read it, and nothing is added for it.
  if (readBuildVersion && (buildVersion == Value::Type::kAbsent || buildVersion == Value::Type::kNull)) {
    addMissing(host, kBuildVersionFile);
    host->writesNothing = true;
    for (AdapterPreview& a : host->adapters) {
      // Cleared so that the report shows the stop and not the images. Images already found missing
      // stay in missingFiles.
      if (a.stopsRun) a.images.clear();
    }
  }
  return true;
}

// The last line of a text that has one; what a failing program said last.
std::string lastLine(const std::string& text) {
  // Trailing newlines are passed over: for "a\nb\n" the end is 2 and the newline before it at 1,
  // which leaves "b". Text that is empty or only newlines gives an empty string.
  size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

}  // namespace

// An empty string means that the inventory can be relied on to list the adapters; any other result
// is the reason it cannot.
std::string inventoryProblem(const HostInventory& inventory) {
  for (const char* outcome : kCompleteOutcomes) {
    if (inventory.outcome == outcome) return "";
  }
  return "its newest version report ended with " + inventory.outcome;
}

// Carries over what is known without a run: the name, the inventory's results file and its finish.
// hostPreview also starts from it, with an empty error.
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
  // The failures are tested from the outside in: the sandbox, then a run without results, then
  // results that cannot be read. Each gives an error that makes the host count as not previewed.
  if (!run.error.empty()) {
    host.error = run.error;
    return host;
  }
  if (run.resultsText.empty()) {
    host.error = "the run left no results file";
    // A signal takes precedence over the exit status. With status 1 and a last message the error
    // ends in "nicflash ended with exit status 1: " and that message.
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
    // Starts afresh so that nothing half read remains; the variant has to be set again because
    // unpreviewedHost does not know it.
    HostPreview failed = unpreviewedHost(source, "the run's results file cannot be read: " + why);
    failed.variant = variant;
    return failed;
  }
  // The missing tool is blamed only when the run found no adapter, and addHostRows relies on that.
  if (!package.hasTool && host.adapters.empty()) addMissing(&host, kToolName);
  return host;
}

// The order sets the priority: a run that lacks a file and also ends with status 1 counts as
// missing files, not as a plain failure.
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
  // A status without a row gets the last one, so the returned reference always leads into the
  // table.
  return kHostStatusTexts[std::size(kHostStatusTexts) - 1];
}

// A host that would fail for another reason still passes, but one that was not previewed does not,
// as its files are unknown. An empty list gives true.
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
    // The higher enumerator counts as the worse, so the order in which HostStatus declares its
    // values decides which run speaks for a host with several.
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
      // A host with a run for each variant comes up twice and is still named once per file.
      if (std::find(it->second.begin(), it->second.end(), h.host) == it->second.end())
        it->second.push_back(h.host);
    }
  }
  return files;
}

}  // namespace preview
