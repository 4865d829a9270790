// The results record as JSON, through the header-only library so that no escaping is
// written by hand.
#include "log/results_json.h"

#include <nlohmann/json.hpp>

#include "log/text_format.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kToolName = "nicflash";
constexpr int kIndent = 2;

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
  }
  out["operations"] = Json::array();
  for (const ResultStep& step : adapter.operations) out["operations"].push_back(stepJson(step));
  return out;
}

}  // namespace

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
  out["tool"] = kToolName;
  out["version"] = results.version;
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
  out["reboot_required"] = results.rebootRequired;
  out["adapters"] = Json::array();
  for (const ResultAdapter& adapter : results.adapters) {
    out["adapters"].push_back(adapterJson(adapter, results.updateMode));
  }
  // Texts from adapters and files may hold any bytes: never throw on them.
  return out.dump(kIndent, ' ', false, Json::error_handler_t::replace) + "\n";
}
