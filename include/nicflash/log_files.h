// Where a run leaves its update log and its results file, and what they are named: named
// once for the tool that writes them and the programs that read them back.
#pragma once

#include <cstdio>
#include <string>

inline constexpr const char* kLogDirectory = "/var/log/Veskor_Support/";

namespace logfiles {

inline constexpr const char* kStem = "korvfwup";
inline constexpr const char* kLogSuffix = ".log";
inline constexpr const char* kResultsSuffix = ".json";
inline constexpr const char* kLinkName = "korvfwup-last.json";
inline constexpr const char* kTemporarySuffix = ".tmp";
// A numbered name has at least three digits: korvfwup001.log.
inline constexpr int kNumberDigits = 3;
// More digits than any count of runs; a longer number is no name of ours.
inline constexpr size_t kMaxDigits = 10;

inline bool isDigits(const std::string& text, size_t from, size_t to) {
  if (to <= from || to - from > kMaxDigits) return false;
  for (size_t i = from; i < to; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

inline bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

inline std::string numberedName(unsigned long n, const char* suffix) {
  if (n == 0) return std::string(kStem) + suffix;
  char number[32];
  std::snprintf(number, sizeof number, "%0*lu", kNumberDigits, n);
  return std::string(kStem) + number + suffix;
}

// korvfwup.log or korvfwup<digits>.log (and .json): the number, 0 for the unnumbered.
inline bool parseNumberedName(const std::string& name, const char* suffix, unsigned long* number) {
  const std::string stem = kStem;
  if (name.compare(0, stem.size(), stem) != 0 || !endsWith(name, suffix)) return false;
  const size_t from = stem.size(), to = name.size() - std::string(suffix).size();
  if (to < from) return false;
  if (to == from) return *number = 0, true;
  if (to - from < static_cast<size_t>(kNumberDigits) || !isDigits(name, from, to)) return false;
  *number = std::stoul(name.substr(from, to - from));
  return true;
}

}  // namespace logfiles

// What a name in the log directory (or the package directory a log fell back to) is.
enum class LogFileKind {
  kLog,               // korvfwup.log, korvfwup001.log ...
  kResults,           // korvfwup.json, korvfwup001.json ...: the results file beside a log
  kResultsLink,       // korvfwup-last.json: the link to the latest complete results file
  kTemporaryResults,  // a results file or the link while it is written, before its rename
};

// korvfwup.log for 0, then korvfwup001.log ... korvfwup999.log, korvfwup1000.log ...
inline std::string logFileName(unsigned long n) { return logfiles::numberedName(n, logfiles::kLogSuffix); }
// The results file beside logFileName(n).
inline std::string resultsFileName(unsigned long n) {
  return logfiles::numberedName(n, logfiles::kResultsSuffix);
}
inline std::string resultsLinkName() { return logfiles::kLinkName; }
// korvfwup*.json, the pattern the manual gives the results files: the numbered names,
// the link, and copies named after them.
inline bool matchesResultsPattern(const std::string& name) {
  return name.compare(0, std::string(logfiles::kStem).size(), logfiles::kStem) == 0 &&
         logfiles::endsWith(name, logfiles::kResultsSuffix);
}
// The hidden name under which the results file or link `name` is written by process pid
// before it is renamed into place: ".<name>.<pid>.<attempt>.tmp", the name base's atomic
// replace gives it.
inline std::string temporaryResultsName(const std::string& name, long pid, int attempt) {
  return "." + name + "." + std::to_string(pid) + "." + std::to_string(attempt) + logfiles::kTemporarySuffix;
}

// Whether name is one of the names above; then its kind and its number (the log's or
// results file's number, 0 for the unnumbered one and the link; the writing process id
// for a temporary name).
inline bool parseFileName(const std::string& name, LogFileKind* kind, unsigned long* number) {
  using namespace logfiles;
  if (name == kLinkName) return *kind = LogFileKind::kResultsLink, *number = 0, true;
  if (parseNumberedName(name, kLogSuffix, number)) return *kind = LogFileKind::kLog, true;
  if (parseNumberedName(name, kResultsSuffix, number)) return *kind = LogFileKind::kResults, true;
  // .<results name or link>.<pid>.<attempt>.tmp
  if (name.size() < 2 || name[0] != '.' || !endsWith(name, kTemporarySuffix)) return false;
  const size_t end = name.size() - std::string(kTemporarySuffix).size();
  const size_t attemptDot = name.rfind('.', end - 1);
  if (attemptDot == std::string::npos || attemptDot == 0 || !isDigits(name, attemptDot + 1, end))
    return false;
  const size_t pidDot = name.rfind('.', attemptDot - 1);
  if (pidDot == std::string::npos || pidDot == 0 || !isDigits(name, pidDot + 1, attemptDot)) return false;
  const std::string target = name.substr(1, pidDot - 1);
  unsigned long ignored = 0;
  if (target != kLinkName && !parseNumberedName(target, kResultsSuffix, &ignored)) return false;
  *kind = LogFileKind::kTemporaryResults;
  *number = std::stoul(name.substr(pidDot + 1, attemptDot - pidDot - 1));
  return true;
}
