// The names of a run's own files: its temporary files, and a log that fell back into the
// package directory with the results files beside it.
#include "safety/run_names.h"

#include <cctype>

#include "safety/package_safety.h"

namespace {

constexpr const char* kLogStem = "korvfwup";
constexpr const char* kLogSuffixes[] = {".log", ".json"};
constexpr const char* kResultsLink = "korvfwup-last.json";
constexpr const char* kHiddenResultsPrefix = ".korvfwup";
constexpr const char* kHiddenResultsSuffix = ".tmp";

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// korvfwup.log, korvfwup001.log ... and the results file beside each.
bool isLogOrResultsName(const std::string& name) {
  const std::string stem = kLogStem;
  if (name.compare(0, stem.size(), stem) != 0) return false;
  for (const char* suffix : kLogSuffixes) {
    if (!endsWith(name, suffix)) continue;
    const std::string number =
        name.substr(stem.size(), name.size() - stem.size() - std::string(suffix).size());
    if (number.empty()) return true;
    if (number.size() < 3) return false;
    for (char c : number) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
  }
  return false;
}

}  // namespace

bool isNameTheRunWrites(const std::string& name) {
  if (isTemporaryFileName(name) || isLogOrResultsName(name) || name == kResultsLink) return true;
  return name.compare(0, std::string(kHiddenResultsPrefix).size(), kHiddenResultsPrefix) == 0 &&
         endsWith(name, kHiddenResultsSuffix);
}
