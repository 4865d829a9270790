// The age of a version report.
#include "preview/version_report_age.h"

#include <iterator>

namespace preview {

// Turns a report's UTC finish time into an age in seconds, and seconds into short text. A
// malformed or future time gives no age, never a negative one.
std::optional<time_t> finishedTime(const std::string& finished) {
  std::tm tm{};
  const char* end = strptime(finished.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
  // strptime also takes fields without their leading zeros; the full form, as in
  // 2024-01-02T03:04:05Z, has exactly 20 characters.
  if (end == nullptr || *end != '\0' || finished.size() != 20) return std::nullopt;
  return timegm(&tm);
}

std::optional<long long> reportAge(const std::string& finished, time_t now) {
  std::optional<time_t> at = finishedTime(finished);
  if (!at || *at > now) return std::nullopt;
  return static_cast<long long>(now - *at);
}

std::string ageText(long long seconds) {
  struct Unit {
    long long seconds;
    char name;
  };
  static constexpr Unit kUnits[] = {{86400, 'd'}, {3600, 'h'}, {60, 'm'}};
  for (size_t i = 0; i < std::size(kUnits); ++i) {
    if (seconds < kUnits[i].seconds) continue;
    long long next = i + 1 < std::size(kUnits) ? kUnits[i + 1].seconds : 1;
    char next_name = i + 1 < std::size(kUnits) ? kUnits[i + 1].name : 's';
    // The remainder is cut to the next smaller unit: 90061 seconds give "1d 1h", 3599 give "59m
    // 59s".
    return std::to_string(seconds / kUnits[i].seconds) + kUnits[i].name + " " +
           std::to_string(seconds % kUnits[i].seconds / next) + next_name;
  }
  return std::to_string(seconds) + "s";
}

}  // namespace preview
