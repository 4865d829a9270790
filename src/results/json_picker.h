// A JSON text read with a bound on its nesting depth, building only the parts of the
// document its reader asks for, so that neither a deep nor a large text costs more than
// the values kept.
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace results {

using Json = nlohmann::ordered_json;

// The top value is level 1; the deepest value a results file nests is far above this.
inline constexpr int kDepthLimit = 64;

inline constexpr const char* kTooDeepReason = "nested deeper than 64 levels";
inline constexpr const char* kNotJsonReason = "not JSON";

// One step from a value to one inside it: an object's key, or an array's element.
struct PathStep {
  bool element = false;
  size_t index = 0;  // of the element
  std::string key;   // of the object's member
};
using JsonPath = std::vector<PathStep>;

// What a reader keeps of a document. `keep` says for each value below the top one whether
// it is built (only asked where its container is built). The elements of an array for
// which `stream` holds are not added to it but handed to `element` one at a time as each
// is complete, then dropped; `element` returns false with the reason to stop the reading.
struct JsonPicker {
  std::function<bool(const JsonPath&)> keep;
  std::function<bool(const JsonPath&)> stream;
  std::function<bool(const JsonPath&, Json&&, std::string*)> element;
};

// The kept parts of the JSON text into *kept (the top value always; an object holds its
// kept members only). False with the reason: kNotJsonReason, kTooDeepReason, a kept key
// given twice in one object (which of the two counts is anyone's guess), or what
// `element` said.
bool parsePicked(const std::string& text, const JsonPicker& picker, Json* kept, std::string* err);

}  // namespace results
