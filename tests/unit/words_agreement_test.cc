// The collection's words module names the results file's words as the tool does: the
// schema id, the link, the skip marker, the outcomes, the image and step results, the
// firmware keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "nicflash/log_files.h"
#include "nicflash/package_files.h"
#include "nicflash/results_words.h"

namespace {

namespace fs = std::filesystem;

using Words = std::map<std::string, std::vector<std::string>>;

// NAME = "text" and NAME = (item, ...) of a Python module, an item a quoted text or the
// NAME of a text above it; a text is a list of one.
Words pythonWords(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  Words words;
  const std::regex assignment(R"((?:^|\n)([A-Z][A-Z0-9_]*) = (\"[^\"\n]*\"|\([^)]*\)))");
  const std::regex item(R"(\"([^\"]*)\"|([A-Z][A-Z0-9_]*))");
  for (std::sregex_iterator it(text.begin(), text.end(), assignment), end; it != end; ++it) {
    const std::string value = (*it)[2];
    std::vector<std::string>& items = words[(*it)[1]];
    for (std::sregex_iterator i(value.begin(), value.end(), item); i != end; ++i) {
      if ((*i)[1].matched) {
        items.push_back((*i)[1]);
      } else {
        const std::vector<std::string>& named = words[(*i)[2]];
        items.insert(items.end(), named.begin(), named.end());
      }
    }
  }
  return words;
}

template <size_t N>
std::vector<std::string> listOf(const char* const (&names)[N]) {
  return std::vector<std::string>(names, names + N);
}

TEST(WordsAgreementTest, TheCollectionsWordsAreTheTools) {
  const fs::path module =
      fs::path(NICFLASH_SOURCE_DIR) / "deploy/ansible/plugins/module_utils/nicflash_words.py";
  ASSERT_TRUE(fs::is_regular_file(module)) << module;
  const Words words = pythonWords(module);
  const std::map<std::string, std::vector<std::string>> expected = {
      {"RESULTS_SCHEMA", {kResultsSchema}},
      {"RESULTS_LINK", {resultsLinkName()}},
      {"SKIP_MARKER", {std::string("/tmp/") + kSkipMarker}},
      {"OUTCOME_SUCCESS", {kOutcomeSuccess}},
      {"OUTCOME_FAILED", {kOutcomeFailed}},
      {"OUTCOME_NO_ADAPTER", {kOutcomeNoAdapter}},
      {"OUTCOME_ADAPTER_STATE", {kOutcomeAdapterState}},
      {"OUTCOME_REBOOT_REQUIRED", {kOutcomeRebootRequired}},
      {"OUTCOME_INVALID_COMMAND_LINE", {kOutcomeInvalidCommandLine}},
      {"OUTCOME_BUSY", {kOutcomeBusy}},
      {"OUTCOME_INTERRUPTED", {kOutcomeInterrupted}},
      {"ELIGIBLE", {kEligible}},
      {"INELIGIBLE_DOWNLEVEL_DRIVER", {kIneligibleDownlevelDriver}},
      {"INELIGIBLE_ADAPTER_DOWN", {kIneligibleAdapterDown}},
      {"IMAGE_UPDATED", {kImageUpdated}},
      {"IMAGE_UPDATED_REBOOT_NEEDED", {kImageUpdatedRebootNeeded}},
      {"IMAGE_NOT_NEEDED", {kImageNotNeeded}},
      {"IMAGE_FAILED", {kImageFailed}},
      {"IMAGE_FILE_MISSING", {kImageFileMissing}},
      {"IMAGE_SKIPPED_BY_MARKER", {kImageSkippedByMarker}},
      {"IMAGE_BOARD_VARIANT_UNKNOWN", {kImageBoardVariantUnknown}},
      {"IMAGE_CHANGED_AFTER_VERIFICATION", {kImageChangedAfterVerification}},
      {"IMAGE_RESULTS", listOf(kImageResults)},
      {"STEP_DONE", {kStepDone}},
      {"STEP_DONE_REBOOT_NEEDED", {kStepDoneRebootNeeded}},
      {"STEP_FAILED", {kStepFailed}},
      {"FIRMWARE_KEYS", listOf(kFirmwareKeys)},
  };
  for (const auto& [name, values] : expected) {
    auto it = words.find(name);
    if (it == words.end()) {
      ADD_FAILURE() << module.filename() << " does not name " << name;
    } else {
      EXPECT_EQ(it->second, values) << name;
    }
  }
  // Every word of the module is held to the tool's, so none drifts unseen.
  for (const auto& [name, values] : words)
    EXPECT_TRUE(expected.count(name) != 0) << name << " is held to nothing";
}

}  // namespace
