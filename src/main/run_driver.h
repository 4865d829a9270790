// The order of a run, from the log's start to the exit status.
#pragma once

#include <string>

inline constexpr const char* pVer = "1.0.64";

// Runs the tool; returns the exit status (0, 1, 171, 172).
int runNicflash(int argc, const char* const* argv);
// The same run with the log directory and the run lock under `logRoot` ("" is the real
// root); for tests.
int runNicflashWithLogRoot(const std::string& logRoot, int argc, const char* const* argv);
