// Where a run leaves its update log and its results file: named once for the tool that
// writes them and the programs that read them back.
#pragma once

inline constexpr const char* kLogDirectory = "/var/log/Veskor_Support/";
// A log is kLogNameStem, a three-digit number and ".log"; its results file has ".json"
// in place of ".log".
inline constexpr const char* kLogNameStem = "korvfwup";
// The link to the latest complete results file, beside them.
inline constexpr const char* kResultsLinkName = "korvfwup-last.json";
