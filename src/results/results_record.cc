// Reading a results file into its record: the picking pass keeps the values the record
// holds, each adapter is made a record of its own as soon as it is complete.
#include "results/results_record.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include "base/safe_file_io.h"
#include "nicflash/results_words.h"
#include "results/json_picker.h"

namespace results {
namespace {

// The members of the top object the record holds.
constexpr const char* kTopKeys[] = {kKeySchema,       kKeyFinished,   kKeyMode,
                                    kKeyOutcome,      kKeyExitStatus, kKeyRebootRequired,
                                    kKeyBuildVersion, kKeyError,      kKeyAdapters};
// An adapter's members the record holds, those of its update and of each of its images.
constexpr const char* kAdapterKeys[] = {kKeyMac,           kKeyDeviceId,   kKeyModel,
                                        kKeyDriverVersion, kKeyPci,        kKeyFirmware,
                                        kKeyFirmwareAfter, kKeyEndedEarly, kKeyUpdate};
constexpr const char* kUpdateKeys[] = {kKeyEndedEarly, kKeySkippedSameBus, kKeyEligibility, kKeyCrcCheck,
                                       kKeyImages};
constexpr const char* kImageKeys[] = {kKeyType, kKeyFile, kKeyForced, kKeyResult, kKeyToolExitCode};
constexpr const char* kPciKeys[] = {kKeyPciVendor,    kKeyPciDevice, kKeyPciSubsystemVendor,
                                    kKeyPciSubsystem, kKeyPciBus,    kKeyPciDeviceNumber,
                                    kKeyPciFunction};

template <size_t N>
bool isKeyOf(const PathStep& step, const char* const (&keys)[N]) {
  return !step.element &&
         std::any_of(std::begin(keys), std::end(keys), [&](const char* k) { return step.key == k; });
}

bool isKey(const PathStep& step, const char* key) { return !step.element && step.key == key; }

// Below an adapter (path[2] onwards): what of it the record holds.
bool keptInAdapter(const JsonPath& path) {
  // kept calls this with three steps or more, so path[2] exists, and each deeper step is read
  // after a size test that covers it. The longest path kept has six steps: adapters, its element,
  // update, images, an image, and the image's key at path[5].
  const PathStep& member = path[2];
  if (path.size() == 3) return isKeyOf(member, kAdapterKeys);
  if (isKey(member, kKeyPci)) return path.size() == 4 && isKeyOf(path[3], kPciKeys);
  // The names inside a firmware object are not fixed, so any member is kept, but nothing below it:
  // a member that is itself an object arrives empty and tells its type alone.
  if (isKey(member, kKeyFirmware) || isKey(member, kKeyFirmwareAfter))
    return path.size() == 4 && !path[3].element;
  if (!isKey(member, kKeyUpdate)) return false;
  if (path.size() == 4) return isKeyOf(path[3], kUpdateKeys);
  if (!isKey(path[3], kKeyImages)) return false;
  // An element of images is built whatever its type, so that adapterOf can record the type of one
  // that is not an object. Were images an object, its members would be refused here.
  if (path.size() == 5) return path[4].element;
  return path.size() == 6 && path[4].element && isKeyOf(path[5], kImageKeys);
}

bool kept(const JsonPath& path) {
  if (path.size() == 1) return isKeyOf(path[0], kTopKeys);
  if (!isKey(path[0], kKeyAdapters) || !path[1].element) return false;
  return path.size() == 2 || keptInAdapter(path);
}

Value valueOf(const Json& json) {
  Value value;
  switch (json.type()) {
    case Json::value_t::null:
      value.type = Value::Type::kNull;
      break;
    case Json::value_t::boolean:
      value.type = Value::Type::kBool;
      value.truth = json.get<bool>();
      break;
    // The parser gives a whole number without a minus sign as unsigned and one with it as integer:
    // 3 sets unsignedNumber, -3 sets integer. A reader has to look at type before it takes either
    // field, as the other stays 0.
    case Json::value_t::number_unsigned:
      value.type = Value::Type::kUnsigned;
      value.unsignedNumber = json.get<std::uint64_t>();
      break;
    case Json::value_t::number_integer:
      value.type = Value::Type::kInteger;
      value.integer = json.get<std::int64_t>();
      break;
    // The number itself is not copied, so a reader learns just that it was a float. A whole number
    // too large for 64 bits, such as 18446744073709551616, arrives here too.
    case Json::value_t::number_float:
      value.type = Value::Type::kFloat;
      break;
    case Json::value_t::string:
      value.type = Value::Type::kText;
      value.text = json.get<std::string>();
      break;
    case Json::value_t::array:
      value.type = Value::Type::kArray;
      break;
    case Json::value_t::object:
      value.type = Value::Type::kObject;
      break;
    default:  // binary values come from no JSON text
      value.type = Value::Type::kNull;
      break;
  }
  return value;
}

// The member key of object, absent when object is none or lacks it.
Value member(const Json& object, const char* key) {
  if (!object.is_object()) return Value();
  auto it = object.find(key);
  return it == object.end() ? Value() : valueOf(*it);
}

Members membersOf(const Json& object) {
  Members members;
  if (!object.is_object()) return members;
  for (const auto& [key, value] : object.items()) members.emplace_back(key, valueOf(value));
  return members;
}

// Returns a reference so that nested objects are not copied; it must not outlive object. A missing
// child is one shared null value, in which member and child find nothing, so lookups can be
// chained without testing each level.
const Json& child(const Json& object, const char* key) {
  static const Json kNone;
  if (!object.is_object()) return kNone;
  auto it = object.find(key);
  return it == object.end() ? kNone : *it;
}

Pci pciOf(const Json& pci) {
  Pci out;
  out.vendor = member(pci, kKeyPciVendor);
  out.device = member(pci, kKeyPciDevice);
  out.subsystemVendor = member(pci, kKeyPciSubsystemVendor);
  out.subsystem = member(pci, kKeyPciSubsystem);
  out.bus = member(pci, kKeyPciBus);
  out.deviceNumber = member(pci, kKeyPciDeviceNumber);
  out.function = member(pci, kKeyPciFunction);
  return out;
}

// An element that is not an object still becomes an Adapter: for 5, type is kUnsigned and the
// other values stay kAbsent. For pci, firmware, update and images the value's own type is stored
// beside what it holds, which tells a missing pci from one of the wrong type.
Adapter adapterOf(const Json& json) {
  Adapter a;
  a.type = valueOf(json).type;
  a.mac = member(json, kKeyMac);
  a.deviceId = member(json, kKeyDeviceId);
  a.model = member(json, kKeyModel);
  a.driverVersion = member(json, kKeyDriverVersion);
  a.pci = member(json, kKeyPci);
  a.pciMembers = pciOf(child(json, kKeyPci));
  a.firmware = member(json, kKeyFirmware);
  a.firmwareVersions = membersOf(child(json, kKeyFirmware));
  a.firmwareAfter = member(json, kKeyFirmwareAfter);
  a.firmwareAfterVersions = membersOf(child(json, kKeyFirmwareAfter));
  a.endedEarly = member(json, kKeyEndedEarly);
  a.update = member(json, kKeyUpdate);
  const Json& update = child(json, kKeyUpdate);
  a.updateEndedEarly = member(update, kKeyEndedEarly);
  a.skippedSameBus = member(update, kKeySkippedSameBus);
  a.eligibility = member(update, kKeyEligibility);
  a.crcCheck = member(update, kKeyCrcCheck);
  a.images = member(update, kKeyImages);
  const Json& images = child(update, kKeyImages);
  if (images.is_array()) {
    for (const Json& image : images) {
      // The order here must follow the fields of Image: five of them share the type Value, so a
      // swap would compile and mix them up.
      a.imageResults.push_back({valueOf(image).type, member(image, kKeyType), member(image, kKeyFile),
                                member(image, kKeyForced), member(image, kKeyResult),
                                member(image, kKeyToolExitCode)});
    }
  }
  return a;
}

}  // namespace

bool readResultsFile(const std::string& path, std::string* text, std::string* err) {
  struct stat st {};
  int error = 0;
  const ReadFault fault = readRegularFile(AT_FDCWD, path, kFileLimit, text, &st, &error);
  if (fault == ReadFault::kNone) return true;
  *err = fault == ReadFault::kTooLarge ? kTooLargeReason : readFaultText(fault, error, kFileLimit);
  std::string().swap(*text);
  return false;
}

// Adapters reach the sink while the text is still being parsed, before the fields of record are
// filled. A text that breaks after its second adapter has already handed over two when this
// returns false, so a caller must be ready to drop what its sink collected. On failure record is
// left at its defaults.
bool parseResults(const std::string& text, const AdapterSink& sink, Record* record, std::string* err) {
  JsonPicker picker;
  picker.keep = kept;
  picker.stream = [](const JsonPath& path) { return path.size() == 1 && isKey(path[0], kKeyAdapters); };
  picker.element = [&](const JsonPath&, Json&& adapter, std::string* why) {
    return sink(adapterOf(adapter), why);
  };
  Json doc;
  *record = Record();
  if (!parsePicked(text, picker, &doc, err)) return false;
  // True means that the text was JSON, not that it was a results file: for the text [] type is
  // kArray and the members below are all absent. The caller has to judge type itself.
  record->type = valueOf(doc).type;
  record->schema = member(doc, kKeySchema);
  record->finished = member(doc, kKeyFinished);
  record->mode = member(doc, kKeyMode);
  record->outcome = member(doc, kKeyOutcome);
  record->exitStatus = member(doc, kKeyExitStatus);
  record->rebootRequired = member(doc, kKeyRebootRequired);
  record->buildVersion = member(doc, kKeyBuildVersion);
  record->error = member(doc, kKeyError);
  record->adapters = member(doc, kKeyAdapters);
  return true;
}

// The first match is the only one in members read by parseResults, as a kept key given twice is
// refused there. The pointer leads into members and must not be used once that changes or goes
// away.
const Value* memberOf(const Members& members, const std::string& key) {
  auto it = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; });
  return it == members.end() ? nullptr : &it->second;
}

}  // namespace results
