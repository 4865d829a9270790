// The results record as JSON, through the header-only library so that no escaping is
// written by hand.
#include "log/results_json.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "base/text_format.h"
#include "nicflash/results_words.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kProgramName = "nicflash";
constexpr int kIndent = 2;
// How the adapters stand in the document; the empty array is what dump gives without them.
constexpr const char* kEmptyAdaptersTail = "\"adapters\": []\n}";
constexpr const char* kAdaptersOpening = "\"adapters\": [\n";
constexpr const char* kAdapterIndent = "    ";
constexpr const char* kAdaptersClosing = "  ]\n}\n";

template <typename T>
Json orNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

std::string hex4(uint32_t value) { return strprintf("%04x", value); }

Json pciJson(const std::optional<ResultPci>& pci) {
  if (!pci) return nullptr;
  Json out = Json::object();
  out["vendor"] = hex4(pci->vendor);
  out["device"] = hex4(pci->device);
  out["subsystem_vendor"] = hex4(pci->subsystemVendor);
  out["subsystem"] = hex4(pci->subsystem);
  out["bus"] = pci->bus;
  out["device_number"] = pci->deviceNumber;
  out["function"] = pci->function;
  return out;
}

Json firmwareJson(const ResultFirmware& firmware) {
  Json out = Json::object();
  for (const auto& [key, version] : firmware) out[key] = version;
  return out;
}

Json imageJson(const ResultImage& image) {
  Json out = Json::object();
  out["type"] = image.type;
  out["file"] = image.file;
  out["sha256"] = orNull(image.sha256);
  out["forced"] = image.forced;
  out["result"] = image.result;
  out["tool_exit_code"] = orNull(image.toolExitCode);
  return out;
}

Json updateJson(const std::optional<ResultUpdate>& update) {
  if (!update) return nullptr;
  Json out = Json::object();
  if (update->skippedSameBus) {
    out["skipped_same_bus"] = true;
    return out;
  }
  out["eligibility"] = update->eligibility;
  out["images"] = Json::array();
  for (const ResultImage& image : update->images) out["images"].push_back(imageJson(image));
  out["crc_check"] = update->crcCheck;
  out["ended_early"] = update->endedEarly;
  return out;
}

// Only an update that was judged has a stamp to tell.
Json buildStampJson(const std::optional<ResultUpdate>& update) {
  if (!update || update->skippedSameBus) return nullptr;
  Json out = Json::object();
  out["before"] = orNull(update->stampBefore);
  out["after"] = orNull(update->stampAfter);
  return out;
}

Json hostJson(const ResultHost& host) {
  Json out = Json::object();
  out["name"] = host.name;
  out["machine_id"] = orNull(host.machineId);
  out["boot_id"] = orNull(host.bootId);
  return out;
}

Json stepJson(const ResultStep& step) {
  Json out = Json::object();
  out["name"] = step.name;
  out["result"] = step.result;
  out["tool_exit_code"] = orNull(step.toolExitCode);
  return out;
}

Json adapterJson(const ResultAdapter& adapter, bool updateMode) {
  Json out = Json::object();
  out["mac"] = adapter.mac;
  out["device_id"] = adapter.deviceId;
  out["model"] = orNull(adapter.model);
  out["driver_version"] = orNull(adapter.driverVersion);
  out["up"] = adapter.up;
  out["pci"] = pciJson(adapter.pci);
  out["firmware"] = firmwareJson(adapter.firmware);
  if (updateMode) {
    out["firmware_after"] = adapter.firmwareAfter ? firmwareJson(*adapter.firmwareAfter) : Json(nullptr);
    out["update"] = updateJson(adapter.update);
    out["build_stamp"] = buildStampJson(adapter.update);
  }
  out["operations"] = Json::array();
  for (const ResultStep& step : adapter.operations) out["operations"].push_back(stepJson(step));
  return out;
}

// Texts from adapters and files may hold any bytes: never throw on them.
std::string dumped(const Json& json) {
  return json.dump(kIndent, ' ', false, Json::error_handler_t::replace);
}

// The text of an array element one level down: every line after the first gets the
// indentation of its level. Line ends stand only between tokens, never inside a text.
void appendIndented(const std::string& element, std::string* out) {
  size_t from = 0;
  for (size_t end = element.find('\n'); end != std::string::npos; end = element.find('\n', from)) {
    out->append(element, from, end + 1 - from);
    out->append(kAdapterIndent);
    from = end + 1;
  }
  out->append(element, from, std::string::npos);
}

}  // namespace

Json packageJson(const std::optional<ResultPackage>& package) {
  if (!package) return nullptr;
  Json out = Json::object();
  out["manifest"] = package->manifest;
  out["manifest_sha256"] = orNull(package->manifestSha256);
  out["files_verified"] = package->filesVerified;
  Json signature = nullptr;
  if (package->signature) {
    signature = Json::object();
    signature["key_id"] = package->signature->keyId;
    signature["trusted_comment"] = package->signature->trustedComment;
    signature["seq"] = orNull(package->signature->seq);
    signature["expires"] = orNull(package->signature->expires);
  }
  out["signature"] = signature;
  return out;
}

std::string utcTimestamp(std::time_t when) {
  struct tm utc {};
  if (gmtime_r(&when, &utc) == nullptr) return std::string();
  char text[32];
  size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text, length);
}

std::string resultsJson(const RunResults& results) {
  Json out = Json::object();
  out["schema"] = kResultsSchema;
  out["tool"] = kProgramName;
  out["version"] = results.version;
  out["host"] = hostJson(results.host);
  out["arguments"] = results.arguments;
  out["mode"] = results.mode;
  out["mode_number"] = results.modeNumber;
  out["started"] = utcTimestamp(results.started);
  out["finished"] = utcTimestamp(results.finished);
  out["package_directory"] = orNull(results.packageDirectory);
  out["log"] = results.log;
  out["build_version"] = orNull(results.buildVersion);
  out["exit_status"] = results.exitStatus;
  out["outcome"] = results.outcome;
  // Only a run that ended early for a named reason gives it.
  if (results.error) out["error"] = *results.error;
  if (results.interruptedBySignal) out["interrupted_by_signal"] = *results.interruptedBySignal;
  out["reboot_required"] = results.rebootRequired;
  out["skip_marker"] = results.skipMarker;
  out["files_left"] = results.filesLeft;
  out["package"] = packageJson(results.package);
  out["adapters"] = Json::array();
  std::string text = dumped(out);
  if (results.adapters.empty()) return text + "\n";

  // The adapters close the object: their array is put together one adapter at a time,
  // so that a run over hundreds of them never holds the whole tree at once.
  text.resize(text.size() - std::strlen(kEmptyAdaptersTail));
  text += kAdaptersOpening;
  for (size_t i = 0; i < results.adapters.size(); ++i) {
    std::string adapter = dumped(adapterJson(results.adapters[i], results.updateMode));
    // Adapters read alike: room for all of them at once spares the copies of growing.
    if (i == 0) text.reserve(text.size() + (adapter.size() * 5 / 4 + 16) * results.adapters.size());
    text += kAdapterIndent;
    appendIndented(adapter, &text);
    text += i + 1 < results.adapters.size() ? ",\n" : "\n";
  }
  text += kAdaptersClosing;
  return text;
}
