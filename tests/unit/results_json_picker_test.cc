// The picking pass under the results file's reader: only the values asked for are built,
// and streamed elements are handed over one at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "results/json_picker.h"

namespace {

using results::Json;

TEST(PickedReading, BuildsOnlyWhatIsKeptAndHandsOverStreamedElements) {
  using results::JsonPath;
  results::JsonPicker picker;
  picker.keep = [](const JsonPath& path) {
    return (path.size() == 1 && (path[0].key == "a" || path[0].key == "s")) ||
           (path.size() == 2 && path[1].element) || (path.size() == 3 && path[2].key == "k");
  };
  picker.stream = [](const JsonPath& path) { return path.size() == 1 && path[0].key == "s"; };
  std::vector<std::string> handed;
  picker.element = [&](const JsonPath& path, Json&& element, std::string*) {
    handed.push_back(std::to_string(path[1].index) + " " + element.dump());
    return true;
  };
  Json kept;
  std::string err;
  ASSERT_TRUE(results::parsePicked(
      R"({"b": {"a": 1}, "a": {"x": [1], "k": 2}, "s": [{"k": [3], "j": 4}, 5, {"j": 6}], "t": [7]})", picker,
      &kept, &err))
      << err;
  EXPECT_EQ(kept.dump(), R"({"a":{},"s":[]})");
  EXPECT_EQ(handed, (std::vector<std::string>{R"(0 {"k":[]})", "1 5", "2 {}"}));

  picker.element = [](const JsonPath&, Json&&, std::string* why) { return *why = "no more", false; };
  EXPECT_FALSE(results::parsePicked(R"({"s": [1]})", picker, &kept, &err));
  EXPECT_EQ(err, "no more");
}

}  // namespace
