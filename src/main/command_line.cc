// The command line: option texts to a run mode, and the usage text.
#include "main/command_line.h"

#include <strings.h>

#include <cstdio>

#include "main/run_modes.h"

namespace {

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

// The first row whose option matches wins; rows are tried in mode order.
int oneOptionMode(const char* option) {
  for (int mode = 0; const RunMode* row = runModeOf(mode); ++mode) {
    for (const char* text : row->options) {
      if (text != nullptr && same(option, text)) return row->mode;
    }
  }
  return kModeRefused;
}

int pairMode(const char* first, const char* second) {
  for (int mode = 0; const RunMode* row = runModeOf(mode); ++mode) {
    const char* a = row->pair[0];
    const char* b = row->pair[1];
    if (a == nullptr || b == nullptr) continue;
    if ((same(first, a) && same(second, b)) || (same(first, b) && same(second, a))) return row->mode;
  }
  return kModeRefused;
}

}  // namespace

int processCmdLine(int argc, const char* const* argv) {
  if (argc == 1) return kModeUpdate;
  if (argc == 2) return oneOptionMode(argv[1]);
  if (argc == 3) return pairMode(argv[1], argv[2]);
  return kModeRefused;
}

void displayUsage() {
  std::fputs("Usage:\n\n", stdout);
  std::printf("   %s [OPTION]\n\n\n", kProgramName);
  std::fputs("The options are:\n\n", stdout);
  for (const char* line : kUsageOptions) std::printf("%s\n", line);
}
