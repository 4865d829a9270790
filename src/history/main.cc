// nicflash-history: what the results files of the update log directory tell, run by run.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "history/history.h"
#include "nicflash/log_files.h"

namespace {

constexpr const char* kUsage =
    "Usage: nicflash-history [--dir DIR] [--adapter MAC] [--json]\n"
    "       nicflash-history --version | --help\n"
    "Lists the runs that the results files korvfwup*.json in DIR (default %s) tell of,\n"
    "newest first; with --adapter, that adapter's firmware versions before and after each run.\n";

struct Options {
  std::string dir = kLogDirectory;
  std::string mac;
  bool adapter = false;
  bool json = false;
};

int usage(FILE* to, int status) {
  std::fprintf(to, kUsage, kLogDirectory);
  return status;
}

// 0 to go on; otherwise the exit status (-1 for a finished --version or --help).
int parse(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc && argv[i + 1][0] != '\0';
    if (arg == "--version") {
      std::printf("nicflash-history %s\n", NICFLASH_VERSION);
      return -1;
    } else if (arg == "-h" || arg == "--help") {
      usage(stdout, 0);
      return -1;
    } else if (arg == "--json") {
      options->json = true;
    } else if (arg == "--dir" && hasValue) {
      options->dir = argv[++i];
    } else if (arg == "--adapter" && hasValue) {
      options->adapter = true;
      options->mac = argv[++i];
    } else {
      std::fprintf(stderr, "nicflash-history: %s: %s\n", arg.c_str(),
                   arg == "--dir" || arg == "--adapter" ? "needs a value" : "unknown argument");
      return usage(stderr, 2);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (int status = parse(argc, argv, &options)) return status < 0 ? 0 : status;
  std::vector<history::Run> runs;
  std::vector<history::Skipped> skipped;
  std::string err;
  if (!history::readRuns(options.dir, options.mac, &runs, &skipped, &err)) {
    std::fprintf(stderr, "nicflash-history: cannot read %s: %s\n", options.dir.c_str(), err.c_str());
    return 1;
  }
  for (const history::Skipped& file : skipped) {
    // The name came from another host as much as the file did.
    std::fprintf(stderr, "nicflash-history: skipped %s: %s\n", history::tableText(file.path).c_str(),
                 history::tableText(file.reason).c_str());
  }
  std::string out;
  if (options.adapter) {
    out = options.json ? history::adapterJson(runs) : history::adapterTable(runs);
  } else {
    out = options.json ? history::runsJson(runs) : history::runsTable(runs);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
