// nicflash-history: what the results files of the update log directory tell, run by run.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "history/history.h"
#include "nicflash/log_files.h"

namespace {

constexpr const char* kUsage =
    "Usage: nicflash-history [--dir DIR] [--mode MODE]... [--updates] [--adapter MAC]\n"
    "                        [--json | --tsv]\n"
    "       nicflash-history --version | --help\n"
    "Lists the runs that the results files korvfwup*.json in DIR (default %s) tell of,\n"
    "newest first; with --adapter, that adapter's firmware versions before and after each run.\n"
    "--mode keeps the runs of a mode (a results file's mode word), --updates those of the\n"
    "update modes; given together or more than once, the runs of any of them.\n";

struct Options {
  std::string dir = kLogDirectory;
  std::string mac;
  std::vector<std::string> modes;
  bool adapter = false;
  bool json = false;
  bool tsv = false;
};

int usage(FILE* to, int status) {
  // kUsage is the format string itself: its single %s must stay matched by this one argument.
  std::fprintf(to, kUsage, kLogDirectory);
  return status;
}

int refuse(const std::string& arg, const char* why) {
  std::fprintf(stderr, "nicflash-history: %s: %s\n", arg.c_str(), why);
  return usage(stderr, 2);
}

template <size_t N>
bool listed(const std::string& word, const char* const (&words)[N]) {
  return std::find_if(std::begin(words), std::end(words), [&](const char* w) { return word == w; }) !=
         std::end(words);
}

void addMode(const std::string& mode, Options* options) {
  if (std::find(options->modes.begin(), options->modes.end(), mode) == options->modes.end()) {
    options->modes.push_back(mode);
  }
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
    } else if (arg == "--tsv") {
      options->tsv = true;
    } else if (arg == "--updates") {
      for (const char* mode : history::kUpdateModeWords) addMode(mode, options);
    } else if (arg == "--mode" && hasValue) {
      const std::string mode = argv[++i];
      if (!listed(mode, history::kModeWords)) return refuse(arg + " " + mode, "no mode of nicflash");
      addMode(mode, options);
    } else if (arg == "--dir" && hasValue) {
      options->dir = argv[++i];
    } else if (arg == "--adapter" && hasValue) {
      options->adapter = true;
      options->mac = argv[++i];
    } else {
      return refuse(arg, arg == "--dir" || arg == "--adapter" || arg == "--mode" ? "needs a value"
                                                                                 : "unknown argument");
    }
  }
  if (options->json && options->tsv) return refuse("--tsv", "not with --json");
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
  runs = history::runsOfModes(std::move(runs), options.modes);
  const history::Layout layout = options.tsv ? history::Layout::kTabs : history::Layout::kPadded;
  std::string out;
  if (options.adapter) {
    out = options.json ? history::adapterJson(runs) : history::adapterTable(runs, layout);
  } else {
    out = options.json ? history::runsJson(runs) : history::runsTable(runs, layout);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
