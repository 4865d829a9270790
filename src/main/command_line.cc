// The command line: option texts to a run mode, and the usage text.
#include "main/command_line.h"

#include <strings.h>

#include <cstdio>

namespace {

struct OptionRow {
  const char* text;
  int mode;
};

// Tried in this order; the first whole, case-blind match wins.
constexpr OptionRow kOptions[] = {
    {"-s", 1},
    {"-v", 2},
    {"-?", 3},
    {"-nomfw", 5},
    {"-crc", 6},
    {"-force", 7},
    {"-f", 7},
    {"-ncsienable", 9},
    {"-ncsidisable", 10},
    {"-iscsicfgupdate", 11},
    {"-dir", 12},
    {"-iscsicfgversion", 13},
    {"-vrncsi", 14},
};

constexpr int kModeUpdate = 0;
constexpr int kModeInvalid = 4;
constexpr int kModeSilentForce = 8;

constexpr const char* kSilentOption = "-s";
constexpr const char* kForceOption = "-force";

// The usage always names the tool this way, whatever the program file is called.
constexpr const char* kProgramName = "./nicflash";
constexpr const char* kUsageOptions[] = {
    "   -v\t\t\t(Display currently installed firmware versions.)",
    "   -s\t\t\t(Perform silent firmware update.)",
    "   -nomfw\t\t(Disable Management Firmware on all NICs.)",
    "   -ncsienable\t(Enable NCSI on all NCSI capable NICs.)",
    "   -ncsidisable\t(Disable NCSI on all NCSI capable NICs.)",
    "   -crc\t\t\t(Perform CRC check.)",
    "   -f\t\t\t(Force firmware update.)",
    "   -?\t\t\t(Display this usage information.)",
};

bool same(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

}  // namespace

int processCmdLine(int argc, const char* const* argv) {
  if (argc == 1) return kModeUpdate;
  if (argc == 2) {
    for (const OptionRow& row : kOptions) {
      if (same(argv[1], row.text)) return row.mode;
    }
    return kModeInvalid;
  }
  if (argc == 3) {
    bool silentThenForce = same(argv[1], kSilentOption) && same(argv[2], kForceOption);
    bool forceThenSilent = same(argv[1], kForceOption) && same(argv[2], kSilentOption);
    return silentThenForce || forceThenSilent ? kModeSilentForce : kModeInvalid;
  }
  return kModeInvalid;
}

void displayUsage() {
  std::fputs("Usage:\n\n", stdout);
  std::printf("   %s [OPTION]\n\n\n", kProgramName);
  std::fputs("The options are:\n\n", stdout);
  for (const char* line : kUsageOptions) std::printf("%s\n", line);
}
