// nicflash.prom: what monitoring reads of the latest runs, replaced whole by each run.
#include "log/metrics_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "base/safe_file_io.h"
#include "base/text_format.h"
#include "log/metrics_reader.h"
#include "log/update_log.h"
#include "nicflash/results_words.h"
#include "verify/trusted_comment.h"

namespace {

constexpr const char* kMetricsWarning = "Warning: unable to write the metrics file %s: %s\n";
// The node exporter runs as its own user: the file is readable whatever the umask.
constexpr mode_t kMetricsMode = 0644;
// Far more than any run writes; an old file beyond it is carried over only so far.
constexpr size_t kPreviousLimit = 1 << 20;

// The families, each named here once.
constexpr const char* kLastUpdateTimestamp = "nicflash_last_update_timestamp_seconds";
constexpr const char* kLastUpdateExitStatus = "nicflash_last_update_exit_status";
constexpr const char* kLastUpdateInfo = "nicflash_last_update_info";
constexpr const char* kLastUpdateSuccessTimestamp = "nicflash_last_update_success_timestamp_seconds";
constexpr const char* kLastUpdateImages = "nicflash_last_update_images";
constexpr const char* kSkipMarker = "nicflash_skip_marker";
constexpr const char* kRebootRequired = "nicflash_reboot_required";
constexpr const char* kLastUpdatePackageInfo = "nicflash_last_update_package_info";
constexpr const char* kLastUpdateSignatureExpiry = "nicflash_last_update_signature_expiry_timestamp_seconds";
constexpr const char* kAdapterInfo = "nicflash_adapter_info";
constexpr const char* kAdapterFirmwareInfo = "nicflash_adapter_firmware_info";
constexpr const char* kLastRunTimestamp = "nicflash_last_run_timestamp_seconds";
constexpr const char* kLastRunInfo = "nicflash_last_run_info";

// Every series of nicflash, in the file's order.
struct Family {
  const char* name;
  const char* help;
};

constexpr Family kFamilies[] = {
    {kLastUpdateTimestamp, "When the last firmware update run finished, in seconds since the epoch."},
    {kLastUpdateExitStatus, "Exit status of the last firmware update run."},
    {kLastUpdateInfo,
     "The last firmware update run: mode, outcome, error word, nicflash version, package build version."},
    {kLastUpdateSuccessTimestamp,
     "When the last firmware update run that ended with exit status 0 and no image write held back by the "
     "skip "
     "marker finished."},
    {kLastUpdateImages, "Image writes of the last firmware update run, by result."},
    {kSkipMarker, "1 when the skip marker held back an image write of the last firmware update run."},
    {kRebootRequired, "1 when the last firmware update run asked for a reboot."},
    {kLastUpdatePackageInfo,
     "The package the last firmware update run verified: its manifest's SHA-256, signing key id and seq."},
    {kLastUpdateSignatureExpiry,
     "When the signature of the package the last firmware update run verified expires, in seconds since the "
     "epoch."},
    {kAdapterInfo, "Adapter functions of the latest discovery, by listing position from 0."},
    {kAdapterFirmwareInfo, "Firmware image versions of each adapter function at the latest discovery."},
    {kLastRunTimestamp, "When the last nicflash run finished, in seconds since the epoch."},
    {kLastRunInfo, "The last nicflash run: mode, outcome and error word."},
};

using Samples = std::map<std::string, std::vector<std::string>>;
using Labels = std::vector<std::pair<const char*, std::string>>;

std::string sample(const char* name, const Labels& labels, const std::string& value) {
  std::string line = name;
  if (!labels.empty()) {
    line += '{';
    for (size_t i = 0; i < labels.size(); ++i) {
      if (i > 0) line += ',';
      line += strprintf("%s=\"%s\"", labels[i].first, escapeLabelValue(labels[i].second).c_str());
    }
    line += '}';
  }
  return line + " " + value;
}

std::string number(long long value) { return strprintf("%lld", value); }

// One sample of the family, named once.
void add(Samples* set, const char* family, const Labels& labels, const std::string& value) {
  (*set)[family].push_back(sample(family, labels, value));
}

// Set (possibly empty) by every update run, so that an earlier run's package is never
// taken for this one's.
void setPackageSeries(const RunResults& results, Samples* set) {
  (*set)[kLastUpdatePackageInfo];
  (*set)[kLastUpdateSignatureExpiry];
  if (!results.package || results.package->manifest != kManifestVerified) return;
  const ResultPackage& package = *results.package;
  const std::optional<ResultSignature>& signature = package.signature;
  std::string seq;
  if (signature && signature->seq) seq = strprintf("%llu", static_cast<unsigned long long>(*signature->seq));
  add(set, kLastUpdatePackageInfo,
      {{"manifest", package.manifestSha256.value_or("")},
       {"key_id", signature ? signature->keyId : std::string()},
       {"seq", seq}},
      "1");
  TrustedCommentWords words;
  if (signature && signature->expires && parseTrustedComment("expires=" + *signature->expires, &words)) {
    add(set, kLastUpdateSignatureExpiry, {}, number(static_cast<long long>(words.expires)));
  }
}

void setUpdateSeries(const RunResults& results, Samples* set) {
  const std::string finished = number(static_cast<long long>(results.finished));
  add(set, kLastUpdateTimestamp, {}, finished);
  add(set, kLastUpdateExitStatus, {}, number(results.exitStatus));
  add(set, kLastUpdateInfo,
      {{"mode", results.mode},
       {"outcome", results.outcome},
       {"error", results.error.value_or("")},
       {"version", results.version},
       {"build_version", results.buildVersion.value_or("")}},
      "1");
  // A run that wrote nothing because of the marker is no success to remember.
  if (results.exitStatus == 0 && !results.skipMarker) {
    add(set, kLastUpdateSuccessTimestamp, {}, finished);
  }
  std::map<std::string, long long> counts;
  for (const ResultAdapter& adapter : results.adapters) {
    if (!adapter.update) continue;
    for (const ResultImage& image : adapter.update->images) ++counts[image.result];
  }
  // Every image result word of the results file, each with its count, zeros included.
  for (const char* result : kImageResults) {
    add(set, kLastUpdateImages, {{"result", result}}, number(counts[result]));
  }
  add(set, kSkipMarker, {}, results.skipMarker ? "1" : "0");
  add(set, kRebootRequired, {}, results.rebootRequired ? "1" : "0");
  setPackageSeries(results, set);
}

void setAdapterSeries(const RunResults& results, Samples* set) {
  (*set)[kAdapterInfo];
  (*set)[kAdapterFirmwareInfo];
  for (size_t i = 0; i < results.adapters.size(); ++i) {
    const ResultAdapter& adapter = results.adapters[i];
    const std::string index = number(static_cast<long long>(i));
    add(set, kAdapterInfo,
        {{"index", index},
         {"mac", adapter.mac},
         {"device_id", adapter.deviceId},
         {"model", adapter.model.value_or("")},
         {"driver_version", adapter.driverVersion.value_or("")}},
        "1");
    const ResultFirmware& firmware = adapter.firmwareAfter ? *adapter.firmwareAfter : adapter.firmware;
    for (const auto& [image, version] : firmware) {
      add(set, kAdapterFirmwareInfo,
          {{"index", index}, {"mac", adapter.mac}, {"image", image}, {"version", version}}, "1");
    }
  }
}

bool isFamily(const std::string& name) {
  for (const Family& family : kFamilies) {
    if (name == family.name) return true;
  }
  return false;
}

// The series of nicflash in previous that the run does not set, by family.
Samples carriedOver(const std::string& previous, const Samples& set) {
  Samples carried;
  std::set<std::string> seen;
  for (const SampleLine& sample : sampleLines(previous)) {
    if (!isFamily(sample.family) || set.count(sample.family) != 0) continue;
    // One sample per series: a second would make the whole file unreadable.
    if (seen.insert(sample.series).second) carried[sample.family].push_back(sample.line);
  }
  return carried;
}

// The old file's text (its first kPreviousLimit bytes); empty when there is none or it is
// not a regular file.
std::string readPrevious(int dirFd) {
  std::string text;
  struct stat st {};
  int error = 0;
  ReadFault fault = readRegularFile(dirFd, kMetricsFileName, kPreviousLimit, &text, &st, &error);
  return fault == ReadFault::kNone || fault == ReadFault::kTooLarge ? text : std::string();
}

}  // namespace

std::string escapeLabelValue(const std::string& value) {
  std::string out;
  for (char c : validUtf8(value)) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string metricsText(const RunResults& results, const std::string& previous) {
  Samples set;
  if (results.updateMode) setUpdateSeries(results, &set);
  if (!results.adapters.empty()) setAdapterSeries(results, &set);
  add(&set, kLastRunTimestamp, {}, number(static_cast<long long>(results.finished)));
  add(&set, kLastRunInfo,
      {{"mode", results.mode}, {"outcome", results.outcome}, {"error", results.error.value_or("")}}, "1");

  Samples carried = carriedOver(previous, set);
  std::string text;
  for (const Family& family : kFamilies) {
    const std::vector<std::string>& lines =
        set.count(family.name) != 0 ? set[family.name] : carried[family.name];
    if (lines.empty()) continue;
    text += strprintf("# HELP %s %s\n# TYPE %s gauge\n", family.name, family.help, family.name);
    for (const std::string& line : lines) text += line + "\n";
  }
  return text;
}

bool writeMetricsFile(const std::string& dir, const RunResults& results, std::string* reason) {
  // The directory itself is never a link either: its parent may belong to another user.
  FileDescriptor dirFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dirFd.isOpen()) {
    int error = errno;
    if (error == ENOENT) return true;
    struct stat st {};
    // Said as what it is: a link, not "not a directory".
    if (error == ENOTDIR && lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) error = ELOOP;
    *reason = std::strerror(error);
    return false;
  }
  int error =
      replaceFileAt(dirFd.fd, kMetricsFileName, metricsText(results, readPrevious(dirFd.fd)), kMetricsMode);
  if (error != 0) *reason = std::strerror(error);
  return error == 0;
}

void writeRunMetrics(const std::string& root) {
  // Such a run did nothing: the file keeps telling of the runs that did.
  if (runResults.outcome == kOutcomeBusy || runResults.outcome == kOutcomeInvalidCommandLine) return;
  const std::string dir = root + kMetricsDirectory;
  std::string reason;
  if (!writeMetricsFile(dir, runResults, &reason)) {
    writetoLogf(false, kMetricsWarning, (dir + "/" + kMetricsFileName).c_str(), reason.c_str());
  }
}
