// The preview's command line: its options, the update modes it runs, its usage text.
#pragma once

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

struct Options {
  bool help = false;  // --help: print the usage text and stop
  bool version = false;  // --version: print the program's name and version and stop
  std::string nicflash;
  std::string mode = "update";
  std::string json;
  int jobs = 0;  // 0: one per CPU
  std::string splitVariant = "both";
  std::string simDir;
  int timeoutSeconds = 600;
  bool quiet = false;
  std::string package;
  std::vector<std::string> results;
};

extern const char* const kUsage;

// Reads the command line into `options`; false with the reason when it cannot be one.
bool parseOptions(int argc, char** argv, Options* options, std::string* err);

}  // namespace preview
