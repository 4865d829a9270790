// nicflash-package: makes, signs and checks an update package with the run's own
// verification.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/control_bytes.h"
#include "package/check.h"
#include "package/keys.h"
#include "package/manifest_writer.h"
#include "package/signing.h"
#include "package/times.h"
#include "verify/trusted_comment.h"

namespace {

// Splits the command line into a command word and its arguments and hands the arguments to one
// function for that command, whose return value becomes the exit status. check and sign each read
// their options in a loop into an options struct, test the combinations after the loop, and only
// then start the real work. Usage errors go to standard error with status 2. Words from the
// command line that a message here quotes pass through controlBytesAsQuestionMarks first, so that
// they cannot drive the terminal.
constexpr const char* kProgram = "nicflash-package";
constexpr const char* kCheckUsage =
    "Usage: nicflash-package check [--trusted-keys DIR | --trusted-key FILE...] [--accepted-seq DIR] "
    "[--at TIME] [--json] [PKGDIR]\n";
constexpr const char* kKeyUsage = "Usage: nicflash-package key FILE...\n";
constexpr const char* kManifestUsage = "Usage: nicflash-package manifest [DIR]\n";
constexpr const char* kSignUsage =
    "Usage: nicflash-package sign -s KEYFILE (--seq N | --no-seq) [--expires TIME] [--comment TEXT] [DIR]\n";
constexpr const char* kUsage =
    "Usage: nicflash-package manifest [DIR]\n"
    "       nicflash-package sign -s KEYFILE (--seq N | --no-seq) [--expires TIME] [--comment TEXT] [DIR]\n"
    "       nicflash-package check [--trusted-keys DIR | --trusted-key FILE...] [--accepted-seq DIR]\n"
    "                              [--at TIME] [--json] [PKGDIR]\n"
    "       nicflash-package key FILE...\n"
    "       nicflash-package --version | --help\n"
    "Makes the manifest SHA256SUMS of an update package, signs it with minisign, and judges the\n"
    "package as nicflash on a server would. TIME is YYYY-MM-DDTHH:MM:SSZ (UTC) or Nd (N days\n"
    "from now).\n";
constexpr const char* kUsageHint =
    "Usage: nicflash-package manifest|sign|check|key ARGUMENTS... (nicflash-package --help)\n";
constexpr const char* kCannotOpen = "nicflash-package: cannot open %s: %s\n";
constexpr const char* kNotAKey = "nicflash-package: %s is not a minisign public key.\n";

// check also returns this when the package directory cannot be judged, which keeps it apart from
// the 1 of a refused package.
constexpr int kExitUsage = 2;

// A usage error: what is wrong, then the command's usage line.
int usageError(const std::string& problem, const char* usage) {
  std::fprintf(stderr, "%s: %s\n%s", kProgram, problem.c_str(), usage);
  return kExitUsage;
}

// Writes the collected output and replaces status with 1 when standard output did not take it.
// fwrite may only fill the buffer, so an error such as a full disk can first show at fflush;
// ferror also catches one from an earlier write.
int finish(const std::string& out, int status) {
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? status : 1;
}

// stat follows links, so a link to a directory counts as one. A path that cannot be looked up
// gives false, like a file.
bool isDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int runCheck(const std::vector<std::string>& args) {
  CheckOptions options;
  // The time the expiry is judged at when no --at is given, and the base handed to
  // parsePackageTime for a value in days.
  options.at = std::time(nullptr);
  bool packageGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool takesValue =
        arg == "--trusted-keys" || arg == "--trusted-key" || arg == "--accepted-seq" || arg == "--at";
    // Tested before the value is fetched, as ++i would otherwise index past the end: "check --at"
    // with nothing after it stops here.
    if (takesValue && i + 1 >= args.size()) return usageError(arg + " needs a value", kCheckUsage);
    // The next word is taken as the value whatever it looks like: in "--at --json" the time is
    // "--json", which is then refused as a time.
    const std::string value = takesValue ? args[++i] : std::string();
    if (arg == "--trusted-keys") {
      // A typo must never turn the signature check off.
      if (!isDirectory(value))
        return usageError("--trusted-keys " + controlBytesAsQuestionMarks(value) + ": no such directory",
                          kCheckUsage);
      options.trustedKeysDir = value;
    } else if (arg == "--trusted-key") {
      struct stat st;
      // lstat looks at the entry itself, so a link whose target is missing passes here and is left
      // for the verification to judge.
      if (lstat(value.c_str(), &st) != 0) {
        return usageError("--trusted-key " + controlBytesAsQuestionMarks(value) + ": " + std::strerror(errno),
                          kCheckUsage);
      }
      options.trustedKeys.push_back(value);
    } else if (arg == "--accepted-seq") {
      // An empty value fails this test too. Without it, an empty directory name would mean no
      // replay guard, the same as leaving the option out.
      if (!isDirectory(value))
        return usageError("--accepted-seq " + controlBytesAsQuestionMarks(value) + ": no such directory",
                          kCheckUsage);
      options.acceptedSeqDir = value;
    } else if (arg == "--at") {
      if (!parsePackageTime(value, options.at, &options.at)) {
        return usageError("--at " + controlBytesAsQuestionMarks(value) + ": not YYYY-MM-DDTHH:MM:SSZ or Nd",
                          kCheckUsage);
      }
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is too short for this branch and counts as a directory name. A directory whose
      // name begins with "-" has to be given as "./-name".
      return usageError(controlBytesAsQuestionMarks(arg) + ": unknown option", kCheckUsage);
    } else if (packageGiven) {
      return usageError("more than one package directory", kCheckUsage);
    } else {
      options.packageDir = arg;
      packageGiven = true;
    }
  }
  // Tested after the loop, so the two options exclude each other in either order.
  if (!options.trustedKeysDir.empty() && !options.trustedKeys.empty()) {
    return usageError("--trusted-keys and --trusted-key exclude each other", kCheckUsage);
  }
  CheckReport report;
  std::string err;
  if (!checkPackage(options, &report, &err)) {
    std::fprintf(stderr, kCannotOpen, controlBytesAsQuestionMarks(options.packageDir).c_str(), err.c_str());
    return kExitUsage;
  }
  // A refusal is a result and not an error of the tool: it goes to standard output as an
  // acceptance does, and status 1 tells them apart.
  return finish(checkOutput(report, options.json), report.error == nullptr ? 0 : 1);
}

// Takes one directory at most, the current one when none is given; the exit status is
// writePackageManifest's own.
int runManifest(const std::vector<std::string>& args) {
  if (args.size() > 1) return usageError("more than one directory", kManifestUsage);
  if (!args.empty() && args[0].size() > 1 && args[0][0] == '-') {
    return usageError(controlBytesAsQuestionMarks(args[0]) + ": unknown option", kManifestUsage);
  }
  return writePackageManifest(args.empty() ? "." : args[0]);
}

int runSign(const std::vector<std::string>& args) {
  SignOptions options;
  // An unset options.seq could mean --no-seq or a forgotten option. The separate flag lets the
  // tests after the loop insist on exactly one of the two.
  bool noSeq = false, packageGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool takesValue = arg == "-s" || arg == "--seq" || arg == "--expires" || arg == "--comment";
    if (takesValue && i + 1 >= args.size()) return usageError(arg + " needs a value", kSignUsage);
    const std::string value = takesValue ? args[++i] : std::string();
    if (arg == "-s") {
      options.secretKey = value;
    } else if (arg == "--seq") {
      uint64_t seq = 0;
      if (!parseSequenceNumber(value, &seq)) {
        return usageError("--seq " + controlBytesAsQuestionMarks(value) + ": not a number of 1 to 15 digits",
                          kSignUsage);
      }
      options.seq = seq;
    } else if (arg == "--no-seq") {
      noSeq = true;
    } else if (arg == "--expires") {
      std::time_t when = 0;
      // Days are counted from the moment of signing and stored as a fixed time, so the trusted
      // comment carries a date and not "30d".
      if (!parsePackageTime(value, std::time(nullptr), &when)) {
        return usageError(
            "--expires " + controlBytesAsQuestionMarks(value) + ": not YYYY-MM-DDTHH:MM:SSZ or Nd",
            kSignUsage);
      }
      options.expires = when;
    } else if (arg == "--comment") {
      // signPackage does not test the comment again, so this is where a bad one is stopped. The
      // fault is worded to follow the option name, as in "--comment holds a tab".
      const std::string fault = commentFault(value);
      if (!fault.empty()) return usageError("--comment " + fault, kSignUsage);
      options.comment = value;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usageError(controlBytesAsQuestionMarks(arg) + ": unknown option", kSignUsage);
    } else if (packageGiven) {
      return usageError("more than one package directory", kSignUsage);
    } else {
      options.packageDir = arg;
      packageGiven = true;
    }
  }
  // An empty value given to -s is refused in the same way as a missing option.
  if (options.secretKey.empty()) return usageError("-s KEYFILE is required", kSignUsage);
  if (options.seq && noSeq) return usageError("--seq and --no-seq exclude each other", kSignUsage);
  if (!options.seq && !noSeq) return usageError("--seq N or --no-seq is required", kSignUsage);
  return signPackage(options);
}

// A file that is not a key does not stop the loop: its message goes to standard error at once, the
// key ids of the others are still printed at the end, and the status is 1.
int runKey(const std::vector<std::string>& args) {
  if (args.empty()) return usageError("no key file given", kKeyUsage);
  std::string out;
  int status = 0;
  for (const std::string& path : args) {
    std::string keyId;
    if (keyIdOfFile(path, &keyId)) {
      out += controlBytesAsQuestionMarks(path) + " " + keyId + "\n";
    } else {
      std::fprintf(stderr, kNotAKey, controlBytesAsQuestionMarks(path).c_str());
      status = 1;
    }
  }
  return finish(out, status);
}

}  // namespace

int main(int argc, char** argv) {
  // Skips the program name and the command: for "nicflash-package check --json pkg" argc is 4 and
  // args holds the last two words. Without a command both ends are argv + argc, which gives an
  // empty range instead of one that starts past its end.
  const std::vector<std::string> args(argv + (argc > 1 ? 2 : argc), argv + argc);
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "--version") {
    std::printf("%s %s\n", kProgram, NICFLASH_VERSION);
    return 0;
  }
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "manifest") return runManifest(args);
  if (command == "sign") return runSign(args);
  if (command == "check") return runCheck(args);
  if (command == "key") return runKey(args);
  // Reached with no command word and also with an empty one.
  if (command.empty()) return usageError("no command given", kUsageHint);
  return usageError(controlBytesAsQuestionMarks(command) + ": unknown command", kUsageHint);
}
