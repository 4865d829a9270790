// The preview's command line: its options, the update modes it runs, its usage text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace preview {

// An update mode by its results file name, and nicflash's arguments for it.
struct ModeArguments {
  const char* name;
  std::vector<std::string> arguments;
};
extern const std::vector<ModeArguments> kModes;

// The mode of that name; nullptr when there is none.
const ModeArguments* findMode(const std::string& name);

// How the console shows the hosts: a table row per image, or one line per group of hosts
// with the same plan (kAuto: the groups above kGroupedHosts hosts).
enum class ConsoleView { kAuto, kTable, kSummary };
inline constexpr size_t kGroupedHosts = 20;

struct Options {
  bool help = false;     // --help: print the usage text and stop
  bool version = false;  // --version: print the program's name and version and stop
  std::string nicflash;
  std::string mode = "update";
  std::string json;
  int jobs = 0;  // 0: one per CPU
  std::string splitVariant = "both";
  std::string simDir;
  int timeoutSeconds = 120;
  bool quiet = false;
  ConsoleView view = ConsoleView::kAuto;
  bool strict = false;          // exit 1 as well when a host would not end with exit status 0
  std::string readyHosts;       // file for the hosts that would end with exit status 0
  std::string failingHosts;     // file for every other host
  long long maxAgeSeconds = 0;  // 0: any age; else older version reports are not previewed
  std::string trustedKeys;      // the keys the package is judged against; empty: the machine's
  std::string package;
  std::vector<std::string> results;
};

extern const char* const kUsage;

// "7d" and the like (an integer and s, m, h, d or w) in seconds; false when it is none.
bool parseDuration(const std::string& text, long long* seconds);

// Reads the command line into `options`; false with the reason when it cannot be one.
bool parseOptions(int argc, char** argv, Options* options, std::string* err);

}  // namespace preview
