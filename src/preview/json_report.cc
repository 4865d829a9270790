// The preview's JSON report (schema nicflash.preview/1).
#include "preview/json_report.h"

#include <ctime>
#include <map>
#include <nlohmann/json.hpp>

#include "nicflash/results_words.h"
#include "preview/version_report_age.h"

namespace preview {
namespace {

using nlohmann::ordered_json;

// Builds the preview's JSON text from the package facts and the host previews, leaving out nothing
// silently: values that are not known become null. jsonReport calls hostJson for each preview,
// which calls adapterJson for each adapter. The ordered JSON type keeps members in the order
// written here. The "hosts" array has one entry per preview, while the summary counts each host
// name once, so their numbers can differ.
ordered_json optionalJson(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

ordered_json adapterJson(const AdapterPreview& a) {
  // Starts as an explicit array, so an adapter without images gives [] and not null.
  ordered_json images = ordered_json::array();
  for (const ImagePreview& image : a.images) {
    images.push_back({{"type", image.type},
                      {"file", image.file},
                      {"forced", image.forced},
                      {"status", image.status},
                      {"tool_exit_code", image.toolExitCode ? ordered_json(*image.toolExitCode) : nullptr}});
  }
  return {{"mac", a.mac},
          {"device_id", a.deviceId},
          {"model", optionalJson(a.model)},
          {"driver_version", optionalJson(a.driverVersion)},
          {"library_reported", a.libraryReported},
          {"state", a.state},
          {"stops_run", a.stopsRun},
          {"images", images},
          {"crc_check", optionalJson(a.crcCheck)}};
}

ordered_json hostJson(const HostPreview& h, time_t generated) {
  // Measured against the package's one generated time, so the ages of all hosts share the same
  // reference.
  std::optional<long long> age = reportAge(h.finished, generated);
  ordered_json adapters = ordered_json::array();
  for (const AdapterPreview& a : h.adapters) adapters.push_back(adapterJson(a));
  // Stays null for a host with an error, so the default exit status of -1 is not shown as the
  // result of a run.
  ordered_json run = nullptr;
  if (h.error.empty()) {
    run = {{"exit_status", h.runExitStatus},
           {"outcome", h.runOutcome.empty() ? ordered_json(nullptr) : ordered_json(h.runOutcome)},
           {"writes_nothing", h.writesNothing}};
  }
  return {{"host", h.host},
          {"variant", h.variant.empty() ? ordered_json(nullptr) : ordered_json(h.variant)},
          {"results_file", h.resultsFile.empty() ? ordered_json(nullptr) : ordered_json(h.resultsFile)},
          {"finished", h.finished.empty() ? ordered_json(nullptr) : ordered_json(h.finished)},
          {"age_seconds", age ? ordered_json(*age) : ordered_json(nullptr)},
          {"status", hostStatusText(hostStatus(h)).word},
          {"error", h.error.empty() ? ordered_json(nullptr) : ordered_json(h.error)},
          {"run", run},
          {"missing_files", h.missingFiles},
          {"adapters", adapters}};
}

}  // namespace

std::string jsonReport(const PackageFacts& package, const std::vector<HostPreview>& hosts) {
  std::map<std::string, HostStatus> statuses = statusByHost(hosts);
  ordered_json hostArray = ordered_json::array();
  for (const HostPreview& h : hosts) hostArray.push_back(hostJson(h, package.generated));
  ordered_json missing = ordered_json::array();
  for (const auto& [file, names] : missingByFile(hosts))
    missing.push_back({{"file", file}, {"hosts", names}});
  ordered_json summary = {{"hosts", statuses.size()}};
  // Every status gets its zero first, so each key appears even when no host has it, and the
  // counting below finds a number to read. A host previewed as copper (ready) and as serdes
  // (missing files) counts once, under missing_files.
  for (const HostStatusText& row : kHostStatusTexts) summary[row.summaryKey] = 0;
  for (const auto& [name, status] : statuses) {
    const char* key = hostStatusText(status).summaryKey;
    summary[key] = summary[key].get<int>() + 1;
  }
  // Stays empty if the time cannot be converted; otherwise it holds 20 characters for a four-digit
  // year, within the 32.
  char generated[32] = "";
  std::tm tm{};
  if (gmtime_r(&package.generated, &tm) != nullptr)
    std::strftime(generated, sizeof generated, "%Y-%m-%dT%H:%M:%SZ", &tm);
  ordered_json doc = {{"schema", kPreviewSchema},
                      {"generated", generated},
                      {"preview_version", NICFLASH_VERSION},
                      {"package_directory", package.directory},
                      {"build_version", optionalJson(package.buildVersion)},
                      {"nicflash", package.nicflash},
                      {"mode", package.mode},
                      {"arguments", package.arguments},
                      {"package_verification", package.verification},
                      {"every_file_present", everyFilePresent(hosts)},
                      {"hosts", hostArray},
                      {"missing_files", missing},
                      {"summary", summary}};
  // Indents by two and keeps non-ASCII text as it is. Bytes that are not valid UTF-8, as a file
  // name may hold, are replaced; the default handler would throw and lose the report.
  return doc.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace preview
