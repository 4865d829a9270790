// A results file read back into a typed record, for the programs that read the files runs
// left (on this host or fetched from others): bounded in size and nesting depth, and each
// value with the type the file gave it, so that every reader judges the values it needs
// by its own rules. The adapters are handed over one at a time, never held all at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace results {

// Far beyond the results file of any machine; a larger file is not one of ours.
inline constexpr size_t kFileLimit = 16u << 20;

inline constexpr const char* kTooLargeReason = "larger than any results file";

// A value as the file gave it: its type, and the value of a truth value, a number or a
// text. An object or array is told by its type; what of it is read stands beside it.
struct Value {
  enum class Type { kAbsent, kNull, kBool, kUnsigned, kInteger, kFloat, kText, kArray, kObject };
  Type type = Type::kAbsent;
  bool truth = false;
  std::uint64_t unsignedNumber = 0;  // of a number without a sign
  std::int64_t integer = 0;          // of a number with one
  std::string text;
};

using Members = std::vector<std::pair<std::string, Value>>;  // in the file's order

struct Pci {
  Value vendor, device, subsystemVendor, subsystem;
  Value bus, deviceNumber, function;
};

struct Image {
  Value::Type type = Value::Type::kObject;  // of the element; only an object has members
  Value imageType, file, forced, result, toolExitCode;
};

struct Adapter {
  Value::Type type = Value::Type::kObject;  // of the element; only an object has members
  Value mac, deviceId, model, driverVersion;
  Value pci;
  Pci pciMembers;
  Value firmware, firmwareAfter;
  Members firmwareVersions, firmwareAfterVersions;  // every member of the object
  Value endedEarly;
  Value update;
  Value updateEndedEarly, skippedSameBus, eligibility, crcCheck;  // of update
  Value images;                                                   // update.images
  std::vector<Image> imageResults;
};

// The top object's values; adapters tells only the type, its elements are handed over.
struct Record {
  Value::Type type = Value::Type::kAbsent;  // of the top value
  Value schema, finished, mode, outcome, exitStatus, rebootRequired, buildVersion, error;
  Value adapters;
};

// Each element of adapters as it is complete; false with the reason stops the reading.
using AdapterSink = std::function<bool(Adapter&& adapter, std::string* why)>;

// The regular file at path (not through a link; a FIFO never blocks), at most kFileLimit
// bytes; false with the reason.
bool readResultsFile(const std::string& path, std::string* text, std::string* err);

// The JSON text into *record, each adapter to `sink` in order. False with the reason:
// "not JSON", "nested deeper than 64 levels", a key read here given twice in one object
// (which of the two counts is anyone's guess), or what the sink said.
bool parseResults(const std::string& text, const AdapterSink& sink, Record* record, std::string* err);

// The text of a value that is one.
inline const std::string* textOf(const Value& value) {
  return value.type == Value::Type::kText ? &value.text : nullptr;
}

// The value of key among members, nullptr when it has none.
const Value* memberOf(const Members& members, const std::string& key);

}  // namespace results
