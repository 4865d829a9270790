// The results record as the text of the results file.
#pragma once

#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "log/run_results.h"

// One JSON object, keys in their documented order, two-space indentation, a final line
// end. Texts are escaped as JSON requires; bytes that are not UTF-8 become U+FFFD.
std::string resultsJson(const RunResults& results);

// The results file's "package" object; null when the run did not reach the package checks.
nlohmann::ordered_json packageJson(const std::optional<ResultPackage>& package);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC.
std::string utcTimestamp(std::time_t when);
