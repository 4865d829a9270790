// Reading the preview's command line.
#include "preview/options.h"

#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "preview/fail.h"

namespace preview {
namespace {

// Leaves `out` untouched on refusal, so a rejected --jobs or --timeout never half-changes the
// options. strtol itself skips leading blanks and takes a plus sign, so " 8" and "+8" pass, while
// "", "8x" and "0" do not.
bool positiveNumber(const char* text, int* out) {
  char* end = nullptr;
  // strtol reports overflow through errno but never clears it, so a value left by an earlier call
  // would make a good number look bad.
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > INT_MAX) return false;
  *out = static_cast<int>(value);
  return true;
}

// Long options without a short letter. They start at 256, above every character code, so none can
// collide with the letters that share the switch in takeOption.
enum LongOnly {
  kSplitVariant = 256,
  kSimDir,
  kTimeout,
  kSummary,
  kTable,
  kStrict,
  kReadyHosts,
  kFailingHosts,
  kMaxAge,
  kTrustedKeys,
  kVersion
};

struct DurationUnit {
  char unit;
  long long seconds;
};
// Letters are matched exactly, so "7D" is no duration. The largest factor here bounds the overflow
// reasoning in parseDuration.
constexpr DurationUnit kDurationUnits[] = {{'s', 1}, {'m', 60}, {'h', 3600}, {'d', 86400}, {'w', 604800}};

// With a null third field getopt_long returns the fourth, which is how --json and -o reach the
// same case. It also accepts unambiguous prefixes, so a new name can make a shortened spelling
// ambiguous. The row of nulls ends the table and has to stay last.
const option kLongOptions[] = {
    {"nicflash", required_argument, nullptr, 'n'},
    {"mode", required_argument, nullptr, 'm'},
    {"json", required_argument, nullptr, 'o'},
    {"jobs", required_argument, nullptr, 'j'},
    {"split-variant", required_argument, nullptr, kSplitVariant},
    {"sim-dir", required_argument, nullptr, kSimDir},
    {"timeout", required_argument, nullptr, kTimeout},
    {"summary", no_argument, nullptr, kSummary},
    {"table", no_argument, nullptr, kTable},
    {"strict", no_argument, nullptr, kStrict},
    {"ready-hosts", required_argument, nullptr, kReadyHosts},
    {"failing-hosts", required_argument, nullptr, kFailingHosts},
    {"max-age", required_argument, nullptr, kMaxAge},
    {"trusted-keys", required_argument, nullptr, kTrustedKeys},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// One option and its value into `o`; false with the reason.
bool takeOption(int c, const char* value, const char* given, Options* o, std::string* err) {
  // `value` is null for the options declared no_argument, so only cases with a required argument
  // may read it. A repeated option overwrites its earlier value.
  switch (c) {
    case 'n':
      o->nicflash = value;
      return true;
    case 'm':
      o->mode = value;
      return true;
    case 'o':
      o->json = value;
      return true;
    case 'j':
      return positiveNumber(value, &o->jobs) || failWith(err, "--jobs needs a number above 0");
    case kSplitVariant:
      o->splitVariant = value;
      if (o->splitVariant == "both" || o->splitVariant == "copper" || o->splitVariant == "serdes")
        return true;
      return failWith(err, "--split-variant takes both, copper or serdes");
    case kSimDir:
      o->simDir = value;
      return true;
    case kTimeout:
      return positiveNumber(value, &o->timeoutSeconds) ||
             failWith(err, "--timeout needs a number of seconds");
    // --summary and --table set the same field, so the later one on the command line wins.
    case kSummary:
      o->view = ConsoleView::kSummary;
      return true;
    case kTable:
      o->view = ConsoleView::kTable;
      return true;
    case kStrict:
      o->strict = true;
      return true;
    case kReadyHosts:
      o->readyHosts = value;
      return true;
    case kFailingHosts:
      o->failingHosts = value;
      return true;
    // A zero such as "0d" is refused, so the 0 that means any age comes only from leaving the
    // option out.
    case kMaxAge:
      return parseDuration(value, &o->maxAgeSeconds) ||
             failWith(err, "--max-age takes a number and s, m, h, d or w (for example 7d)");
    case kTrustedKeys:
      o->trustedKeys = value;
      return true;
    case 'q':
      o->quiet = true;
      return true;
    case 'h':
      o->help = true;
      return true;
    case kVersion:
      o->version = true;
      return true;
    default:
      return failWith(err, std::string("unknown option ") + given);
  }
}

}  // namespace

// Each argument is a separate word for nicflash, and plain update adds none. findMode hands out
// pointers into this vector, which stay valid because it is const.
const std::vector<ModeArguments> kModes = {
    {"update", {}},
    {"silent-update", {"-s"}},
    {"forced-update", {"-force"}},
    {"silent-forced-update", {"-s", "-force"}},
    {"iscsi-cfg-update", {"-iscsicfgupdate"}},
};

// The defaults are written out by hand: 120 seconds repeats Options::timeoutSeconds and 20 hosts
// repeats kGroupedHosts, so a change there needs one here too.
const char* const kUsage =
    "Usage: nicflash-preview [OPTION]... PACKAGE RESULTS...\n"
    "Runs the update package's nicflash against one simulated machine per host, built from\n"
    "the results files of the hosts' version reports (nicflash -v), and reports per host and\n"
    "adapter the eligibility, each image file the run would offer to the flash tool, and\n"
    "every file the package lacks. Nothing on this machine's adapters, /var/log, /run/lock\n"
    "or the package directory is touched.\n"
    "\n"
    "RESULTS are results files (one host each) or directories holding one directory per\n"
    "host, as the inventory playbook fetches them (<dir>/<host>/...).\n"
    "\n"
    "  -n, --nicflash PROGRAM   run PROGRAM instead of the package's nicflash\n"
    "  -m, --mode MODE          update (default), silent-update, forced-update,\n"
    "                           silent-forced-update or iscsi-cfg-update\n"
    "  -o, --json FILE          write the JSON report to FILE (\"-\": standard output,\n"
    "                           instead of the table)\n"
    "  -j, --jobs N             hosts previewed at once (default: the number of CPUs)\n"
    "      --split-variant V    both (default), copper or serdes: what to take the 3818 and\n"
    "                           3821 adapters for when the inventory does not say\n"
    "      --sim-dir DIR        where the simulated vtrflsh2 and libzvmapi.so.6 are\n"
    "                           (default: libexec/nicflash beside the program's directory)\n"
    "      --timeout SECONDS    stop a host's run after this long (default 120)\n"
    "      --summary            one line per group of hosts with the same plan (the default\n"
    "                           above 20 hosts)\n"
    "      --table              the full table, a line per image, however many hosts\n"
    "      --strict             exit 1 as well when a host would not end with exit status 0\n"
    "      --ready-hosts FILE   write the hosts that would end with exit status 0, one per\n"
    "                           line (for ansible-playbook --limit @FILE)\n"
    "      --failing-hosts FILE write every other host, one per line\n"
    "      --max-age DURATION   do not preview hosts whose version report is older (7d, 12h,\n"
    "                           30m, 90s, 2w)\n"
    "      --trusted-keys DIR   judge the package's signature against the keys in DIR\n"
    "                           (default: /etc/nicflash/trusted-keys)\n"
    "  -q, --quiet              no progress on standard error\n"
    "  -h, --help               show this text\n"
    "      --version            show the version\n"
    "\n"
    "Exit status: 0 when every host would find every file it needs, 1 when a host lacks a\n"
    "file or could not be previewed (with --strict: or would not end with exit status 0)\n"
    "or when every host would refuse the package, 2 when the preview cannot start.\n";

bool parseDuration(const std::string& text, long long* seconds) {
  // The first character must be a digit because strtoll would accept blanks or a sign. Twelve
  // characters leave at most 11 digits, and 99999999999 weeks is about 6 * 10^16 seconds, so the
  // multiplication below cannot overflow a long long.
  if (text.size() < 2 || text.size() > 12 || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  long long count = std::strtoll(text.c_str(), &end, 10);
  // The number has to stop right before the last character, which is left for the unit: "1.5h"
  // stops at the dot and "75" leaves no unit, so both fail.
  if (errno != 0 || end != text.c_str() + text.size() - 1 || count < 1) return false;
  for (const DurationUnit& u : kDurationUnits) {
    // For "12h" the count is 12 and the unit gives 3600, hence 43200 seconds.
    if (text.back() == u.unit) {
      *seconds = count * u.seconds;
      return true;
    }
  }
  return false;
}

const ModeArguments* findMode(const std::string& name) {
  for (const ModeArguments& mode : kModes) {
    if (name == mode.name) return &mode;
  }
  return nullptr;
}

bool parseOptions(int argc, char** argv, Options* options, std::string* err) {
  // Silences getopt's own messages; the reason travels through `err` and the caller prints it.
  opterr = 0;
  // Zero makes glibc restart its scan completely, so a second call in the same process does not
  // resume where the first ended.
  optind = 0;
  // The leading '+' ends option reading at the first operand, so whatever follows PACKAGE counts
  // as a results path, even a word like --strict.
  for (int c; (c = getopt_long(argc, argv, "+n:m:o:j:qh", kLongOptions, nullptr)) != -1;) {
    const char* given = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    if (!takeOption(c, optarg, given, options, err)) return false;
    // Returns before the operand checks, so --help works alone; options after it are not read, but
    // a bad one before it still fails.
    if (options->help || options->version) return true;
  }
  // optind now indexes the first operand, and two are the minimum: the package and one results
  // path.
  if (argc - optind < 2)
    return failWith(err, "a package directory and at least one results file or directory are needed");
  options->package = argv[optind++];
  while (optind < argc) options->results.push_back(argv[optind++]);
  // Checked after the loop, so the final value is judged when --mode is repeated.
  if (findMode(options->mode) == nullptr) return failWith(err, "unknown mode " + options->mode);
  return true;
}

}  // namespace preview
