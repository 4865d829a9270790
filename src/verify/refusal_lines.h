// How much one refusal group tells: a manifest of tens of thousands of missing files must
// not fill the log.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

inline constexpr size_t kMaxRefusalLines = 100;

// The first kMaxRefusalLines lines, then one line that counts the rest.
std::vector<std::string> boundedRefusalLines(std::vector<std::string> lines);
