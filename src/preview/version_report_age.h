// How old a host's version report is, from the finished time it gives.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace preview {

// The age of a version report finished at `finished` ("YYYY-MM-DDTHH:MM:SSZ"), in
// seconds at `now`; none when the time is missing, of another form or in the future.
std::optional<long long> reportAge(const std::string& finished, time_t now);
std::optional<time_t> finishedTime(const std::string& finished);
// "10d 3h", "5h 0m", "12m 5s", "40s".
std::string ageText(long long seconds);

}  // namespace preview
