// Reading a results file that came from another host: bounded in size and nesting depth,
// and building only the parts of the document its reader asks for, so that neither a
// deep nor a large file costs more than the values kept.
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace history {

using Json = nlohmann::ordered_json;

// Far beyond the results file of any machine; a larger file is not one of ours.
inline constexpr size_t kResultsFileLimit = 16u << 20;
// The top object is level 1; the deepest value the writer nests is far above this.
inline constexpr int kResultsDepthLimit = 64;

inline constexpr const char* kTooLargeReason = "larger than any results file";
inline constexpr const char* kTooDeepReason = "nested deeper than 64 levels";
inline constexpr const char* kNotJsonReason = "not JSON";

// The regular file at path (not through a link; a FIFO never blocks), at most
// kResultsFileLimit bytes; false with the reason.
bool readResultsFile(const std::string& path, std::string* text, std::string* err);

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

}  // namespace history
