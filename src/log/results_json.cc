// The results record as JSON, through the header-only library so that no escaping is
// written by hand.
#include "log/results_json.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "base/text_format.h"
#include "nicflash/results_words.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kProgramName = "nicflash";
constexpr int kIndent = 2;
// How the adapters stand in the document; the empty array is what dump gives without them.
constexpr const char* kEmptyAdaptersValue = "[]\n}";
constexpr const char* kAdaptersOpeningValue = "[\n";
constexpr const char* kAdapterIndent = "    ";
constexpr const char* kAdaptersClosing = "  ]\n}\n";

template <typename T>
Json orNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

std::string hex4(uint32_t value) { return strprintf("%04x", value); }

// The adapters' member up to its value, with the value's text given.
std::string adaptersMember(const char* value) { return strprintf("\"%s\": %s", kKeyAdapters, value); }

Json pciJson(const std::optional<ResultPci>& pci) {
  if (!pci) return nullptr;
  Json out = Json::object();
  out[kKeyPciVendor] = hex4(pci->vendor);
  out[kKeyPciDevice] = hex4(pci->device);
  out[kKeyPciSubsystemVendor] = hex4(pci->subsystemVendor);
  out[kKeyPciSubsystem] = hex4(pci->subsystem);
  out[kKeyPciBus] = pci->bus;
  out[kKeyPciDeviceNumber] = pci->deviceNumber;
  out[kKeyPciFunction] = pci->function;
  return out;
}

Json firmwareJson(const ResultFirmware& firmware) {
  Json out = Json::object();
  for (const auto& [key, version] : firmware) out[key] = version;
  return out;
}

Json imageJson(const ResultImage& image) {
  Json out = Json::object();
  out[kKeyType] = image.type;
  out[kKeyFile] = image.file;
  out[kKeySha256] = orNull(image.sha256);
  out[kKeyForced] = image.forced;
  out[kKeyResult] = image.result;
  out[kKeyToolExitCode] = orNull(image.toolExitCode);
  return out;
}

Json updateJson(const std::optional<ResultUpdate>& update) {
  if (!update) return nullptr;
  Json out = Json::object();
  if (update->skippedSameBus) {
    out[kKeySkippedSameBus] = true;
    return out;
  }
  out[kKeyEligibility] = update->eligibility;
  out[kKeyImages] = Json::array();
  for (const ResultImage& image : update->images) out[kKeyImages].push_back(imageJson(image));
  out[kKeyCrcCheck] = update->crcCheck;
  out[kKeyEndedEarly] = update->endedEarly;
  return out;
}

// Only an update that was judged has a stamp to tell.
Json buildStampJson(const std::optional<ResultUpdate>& update) {
  if (!update || update->skippedSameBus) return nullptr;
  Json out = Json::object();
  out[kKeyBefore] = orNull(update->stampBefore);
  out[kKeyAfter] = orNull(update->stampAfter);
  return out;
}

Json hostJson(const ResultHost& host) {
  Json out = Json::object();
  out[kKeyName] = host.name;
  out[kKeyMachineId] = orNull(host.machineId);
  out[kKeyBootId] = orNull(host.bootId);
  return out;
}

Json stepJson(const ResultStep& step) {
  Json out = Json::object();
  out[kKeyName] = step.name;
  out[kKeyResult] = step.result;
  out[kKeyToolExitCode] = orNull(step.toolExitCode);
  return out;
}

Json adapterJson(const ResultAdapter& adapter, bool updateMode) {
  Json out = Json::object();
  out[kKeyMac] = adapter.mac;
  out[kKeyDeviceId] = adapter.deviceId;
  out[kKeyModel] = orNull(adapter.model);
  out[kKeyDriverVersion] = orNull(adapter.driverVersion);
  out[kKeyUp] = adapter.up;
  out[kKeyPci] = pciJson(adapter.pci);
  out[kKeyFirmware] = firmwareJson(adapter.firmware);
  if (updateMode) {
    out[kKeyFirmwareAfter] = adapter.firmwareAfter ? firmwareJson(*adapter.firmwareAfter) : Json(nullptr);
    out[kKeyUpdate] = updateJson(adapter.update);
    out[kKeyBuildStamp] = buildStampJson(adapter.update);
  }
  out[kKeyOperations] = Json::array();
  for (const ResultStep& step : adapter.operations) out[kKeyOperations].push_back(stepJson(step));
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
  out[kKeyManifest] = package->manifest;
  out[kKeyManifestSha256] = orNull(package->manifestSha256);
  out[kKeyFilesVerified] = package->filesVerified;
  Json signature = nullptr;
  if (package->signature) {
    signature = Json::object();
    signature[kKeyKeyId] = package->signature->keyId;
    signature[kKeyTrustedComment] = package->signature->trustedComment;
    signature[kKeySeq] = orNull(package->signature->seq);
    signature[kKeyExpires] = orNull(package->signature->expires);
  }
  out[kKeySignature] = signature;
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
  out[kKeySchema] = kResultsSchema;
  out[kKeyTool] = kProgramName;
  out[kKeyVersion] = results.version;
  out[kKeyHost] = hostJson(results.host);
  out[kKeyArguments] = results.arguments;
  out[kKeyMode] = results.mode;
  out[kKeyModeNumber] = results.modeNumber;
  out[kKeyStarted] = utcTimestamp(results.started);
  out[kKeyFinished] = utcTimestamp(results.finished);
  out[kKeyPackageDirectory] = orNull(results.packageDirectory);
  out[kKeyLog] = results.log;
  out[kKeyBuildVersion] = orNull(results.buildVersion);
  out[kKeyExitStatus] = results.exitStatus;
  out[kKeyOutcome] = results.outcome;
  // Only a run that ended early for a named reason gives it.
  if (results.error) out[kKeyError] = *results.error;
  if (results.interruptedBySignal) out[kKeyInterruptedBySignal] = *results.interruptedBySignal;
  out[kKeyRebootRequired] = results.rebootRequired;
  out[kKeySkipMarker] = results.skipMarker;
  out[kKeyFilesLeft] = results.filesLeft;
  out[kKeyPackage] = packageJson(results.package);
  out[kKeyAdapters] = Json::array();
  std::string text = dumped(out);
  if (results.adapters.empty()) return text + "\n";

  // The adapters close the object: their array is put together one adapter at a time,
  // so that a run over hundreds of them never holds the whole tree at once.
  text.resize(text.size() - adaptersMember(kEmptyAdaptersValue).size());
  text += adaptersMember(kAdaptersOpeningValue);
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
