// A results file from another host as the preview and the history read it: whatever the
// reader accepts is JSON, and its record holds each value with the type the JSON gives it.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "results/json_picker.h"
#include "results/results_record.h"

namespace {

using fuzzsupport::check;
using Json = nlohmann::ordered_json;
using results::Value;

Value::Type typeOf(const Json& json) {
  switch (json.type()) {
    case Json::value_t::null:
      return Value::Type::kNull;
    case Json::value_t::boolean:
      return Value::Type::kBool;
    case Json::value_t::number_unsigned:
      return Value::Type::kUnsigned;
    case Json::value_t::number_integer:
      return Value::Type::kInteger;
    case Json::value_t::number_float:
      return Value::Type::kFloat;
    case Json::value_t::string:
      return Value::Type::kText;
    case Json::value_t::array:
      return Value::Type::kArray;
    default:
      return Value::Type::kObject;
  }
}

// The value stands for the member key of object: absent, or of its type and value.
void checkMember(const Json& object, const char* key, const Value& value) {
  auto it = object.is_object() ? object.find(key) : object.end();
  if (it == object.end()) return check(value.type == Value::Type::kAbsent);
  check(value.type == typeOf(*it));
  if (it->is_string()) check(value.text == it->get<std::string>());
  if (it->is_number_unsigned()) check(value.unsignedNumber == it->get<std::uint64_t>());
  if (it->is_number_integer() && !it->is_number_unsigned()) check(value.integer == it->get<std::int64_t>());
  if (it->is_boolean()) check(value.truth == it->get<bool>());
}

void checkAdapter(const Json& json, const results::Adapter& adapter) {
  check(adapter.type == typeOf(json));
  checkMember(json, "mac", adapter.mac);
  checkMember(json, "device_id", adapter.deviceId);
  checkMember(json, "pci", adapter.pci);
  checkMember(json, "firmware", adapter.firmware);
  checkMember(json, "update", adapter.update);
  const auto firmware = json.is_object() ? json.find("firmware") : json.end();
  const size_t members = firmware != json.end() && firmware->is_object() ? firmware->size() : 0;
  check(adapter.firmwareVersions.size() == members);
  for (const auto& [key, value] : adapter.firmwareVersions) checkMember(*firmware, key.c_str(), value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > results::kFileLimit) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<results::Adapter> adapters;
  const results::AdapterSink sink = [&](results::Adapter&& a, std::string*) {
    adapters.push_back(std::move(a));
    return true;
  };
  results::Record record;
  std::string err;
  if (!results::parseResults(text, sink, &record, &err)) {
    check(!err.empty());
    if (err == results::kNotJsonReason) check(!Json::accept(text));
    return 0;
  }
  // Accepted: JSON no deeper than the limit, so that the whole tree may be built here.
  const Json doc = Json::parse(text, nullptr, false);
  check(!doc.is_discarded());
  check(record.type == typeOf(doc));
  checkMember(doc, "schema", record.schema);
  checkMember(doc, "mode", record.mode);
  checkMember(doc, "exit_status", record.exitStatus);
  checkMember(doc, "adapters", record.adapters);
  const auto listed = doc.is_object() ? doc.find("adapters") : doc.end();
  const size_t count = listed != doc.end() && listed->is_array() ? listed->size() : 0;
  check(adapters.size() == count);
  for (size_t i = 0; i < count; ++i) checkAdapter((*listed)[i], adapters[i]);
  return 0;
}
