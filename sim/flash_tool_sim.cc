// Simulated vtrflsh2: answers the flash tool's command lines from the machine description,
// remembering what it wrote in the state directory.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "nicflash/package_files.h"
#include "sim/machine.h"

namespace {

using sim::Adapter;
using sim::Behaviour;
using sim::Image;
using sim::Machine;

constexpr const char* kBanner = "Korvane Vantrel II NVRAM Flash Utility, version 2.4.1\n";
// Upper bound for the directory's used space; the free byte count is what remains of it after the
// last generated entry.
constexpr uint32_t kNvramSize = 0x100000;
constexpr uint32_t kFirstOffset = 0x400;

// A command line the tool cannot take: unknown MAC or command (reported on standard
// error), or a bad value of a known command (reported with its output).
constexpr int kUsageError = 2;
// The command was understood but could not be carried out: a missing entry or image file, a
// refused prompt, or a change that could not be recorded.
constexpr int kFailure = 1;

// The attribute lets the compiler check the arguments against fmt. It sits on a separate
// declaration because GCC does not accept it in this position on a definition.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats in two passes: the first only measures, the second writes into a string of exactly that
// length. A formatting error in the first pass gives an empty string.
std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // The measuring pass uses up args, so the writing pass needs its own copy, taken beforehand.
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string out(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The extra byte is for the terminating NUL, which lands on the string's own terminator and
  // leaves size() unchanged.
  std::vsnprintf(out.data(), out.size() + 1, fmt, again);
  va_end(again);
  return out;
}

// What the description adds to one command run.
struct Outcome {
  bool quiet = false;
  int exitCode = -1;  // -1: the command's own result
  int signal = 0;
  // Milliseconds of pause after the normal output, before the status line.
  int sleepMs = 0;
  std::vector<std::pair<bool, std::string>> extra;            // (to stderr, text)
  std::vector<std::pair<std::string, std::string>> replaced;  // (file, new content)
};

// The upgrade's circumstances that "on" lines can ask for.
struct Upgrade {
  bool forced = false;
  bool current = false;  // the file holds the version already installed
};

Outcome resolve(const std::vector<Behaviour>& behaviours, const std::string& event, const std::string& sub,
                Upgrade upgrade = {}) {
  Outcome o;
  for (const Behaviour& b : behaviours) {
    if (b.event != event) continue;
    if (!b.sub.empty() && b.sub != "*" && b.sub != sub) continue;
    if (b.forced >= 0 && b.forced != (upgrade.forced ? 1 : 0)) continue;
    if (b.current && !upgrade.current) continue;
    if (b.action == "exit") {
      o.exitCode = b.number;
      o.signal = 0;
    } else if (b.action == "signal") {
      o.signal = b.number;
      o.exitCode = -1;
    } else if (b.action == "sleep") {
      o.sleepMs = b.number;
    } else if (b.action == "quiet") {
      o.quiet = true;
    } else if (b.action == "replace") {
      o.replaced.emplace_back(b.file, b.text);
    } else {
      o.extra.emplace_back(b.action == "stderr", b.text);
    }
  }
  return o;
}

// Codes 0 and 95 are the two for which finish() commits a change; 35, 70 and the rest describe a
// command that left the adapter as it was.
std::string statusLine(int code) {
  switch (code) {
    case 0:
      return "Done.\n";
    case 95:
      return "Done. Reboot the system to activate the change.\n";
    case 35:
      return "No update needed: the installed image is current.\n";
    case 70:
      return "Image not written: use -F to force the write.\n";
    default:
      return format("Failed with error code %d.\n", code);
  }
}

std::string heading(const char* what, const Adapter& a) {
  return format("Korvane Vantrel II %s, adapter %s (%s)\n", what, a.index.c_str(), a.deviceId.c_str());
}

// Ends the process by the signal itself, so that the caller's wait status reports a signal death
// and not an exit code.
[[noreturn]] void dieBySignal(int sig) {
  // Death by a signal skips the stdio cleanup, so buffered output would be lost without these
  // flushes.
  std::fflush(stdout);
  std::fflush(stderr);
  // No core file: the death must look the same whatever the caller's core limit is.
  struct rlimit noCore {};
  setrlimit(RLIMIT_CORE, &noCore);
  struct sigaction action {};
  // An ignored signal stays ignored across exec, so the default action is restored before raising.
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  // A blocked signal is inherited across exec as well; it would stay pending after raise() if it
  // were not unblocked here.
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  // Reached only when the signal's default action does not end the process, as with SIGCHLD. The
  // code follows the shell convention of 128 plus the signal number.
  _exit(128 + sig);
}

// Waits up to ms milliseconds in the middle of a command. Meanwhile the file "sleeping" in
// the state directory holds this process's id; removing it ends the wait early, so a test
// can act while the command runs and then let it finish.
void pauseMidCommand(int ms) {
  const std::string dir = sim::stateDir();
  // The result is ignored because the directory may already exist.
  mkdir(dir.c_str(), 0755);
  const std::string marker = dir + "/sleeping";
  const std::string partial = marker + ".new";
  {
    // The stream lives only in this block, so the id is flushed and the file closed before the
    // rename publishes it.
    std::ofstream out(partial, std::ios::trunc);
    out << getpid() << "\n";
  }
  // Whoever sees the marker can read a whole process id from it.
  std::rename(partial.c_str(), marker.c_str());
  // The steady clock keeps the length of the wait independent of changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // If the marker could not be created, access() fails at once and the command goes on without a
  // pause.
  while (std::chrono::steady_clock::now() < deadline && access(marker.c_str(), F_OK) == 0) {
    // Polls every 5 milliseconds, so the wait can run past its end, or past the marker's removal,
    // by about that much.
    struct timespec step = {0, 5 * 1000 * 1000};
    nanosleep(&step, nullptr);
  }
  // Clears the marker after a timeout; when a test has removed it already, this does nothing.
  unlink(marker.c_str());
}

// Puts a new file in place of name, as another process would that swaps a file under the
// tool's caller: written beside it, then renamed over it.
void replaceFile(const std::string& name, const std::string& content) {
  const std::string partial = name + ".sim-new";
  {
    std::ofstream out(partial, std::ios::trunc | std::ios::binary);
    out << content;
  }
  if (std::rename(partial.c_str(), name.c_str()) != 0) {
    std::fprintf(stderr, "%s: cannot replace %s\n", kToolName, name.c_str());
    unlink(partial.c_str());
  }
}

// Prints the command's output as the description shapes it and gives the exit code;
// `commit` runs only when the command ends with 0 or 95 (the change took place). A
// command that dies by a signal prints no status line and changes nothing.
template <typename Commit>
int finish(const Outcome& o, const std::string& body, int ownCode, bool withStatus, Commit commit) {
  int code = o.exitCode >= 0 ? o.exitCode : ownCode;
  if (!o.quiet) std::fputs(body.c_str(), stdout);
  for (const auto& [toStderr, text] : o.extra) std::fputs(text.c_str(), toStderr ? stderr : stdout);
  for (const auto& [file, content] : o.replaced) replaceFile(file, content);
  if (o.sleepMs > 0) {
    std::fflush(stdout);
    pauseMidCommand(o.sleepMs);
  }
  if (!o.quiet && withStatus && o.signal == 0) std::fputs(statusLine(code).c_str(), stdout);
  std::fflush(stdout);
  if (o.signal != 0) dieBySignal(o.signal);
  if (code == 0 || code == 95) {
    std::string err;
    if (!commit(&err)) {
      std::fprintf(stderr, "%s: %s\n", kToolName, err.c_str());
      return kFailure;
    }
  }
  return code;
}

// The commit for commands that have nothing to record; it lets finish() treat reading and writing
// commands alike.
bool noChange(std::string*) { return true; }

// End of input gives an empty answer, which the listing takes as quitting and the CRC check as a
// refusal. A trailing carriage return is removed so that "y\r" still counts as "y".
std::string readAnswer() {
  std::string answer;
  if (!std::getline(std::cin, answer)) answer.clear();
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  return answer;
}

// Prints the body itself instead of leaving it to finish(), because the prompt must be out before
// the answer is read. The described texts, pause, signal and exit code take effect after the
// answer.
int runListing(const Machine& m) {
  Outcome o = resolve(m.listBehaviours, "list", "");
  std::string body;
  // A raw listing replaces the banner, the table and the prompt as a whole.
  if (m.hasListingRaw) {
    body = m.listingRaw;
  } else {
    int listed = 0;
    for (const Adapter& a : m.adapters) listed += a.listed ? 1 : 0;
    body = kBanner;
    body += format("\nScanning for Vantrel II adapters... %d found.\n\n", listed);
    body += " No  Device  MAC           Bus:Dev.Fn  Name\n";
    body += " --  ------  ------------  ----------  ------------------------------\n";
    for (const Adapter& a : m.adapters) {
      if (!a.listed) continue;
      // The masks keep each number within its PCI field (8, 5 and 3 bits), so the column keeps its
      // width: bus 3, device 0, function 1 gives "03:00.1".
      std::string bdf = format("%02x:%02x.%x", a.bus & 0xFF, a.dev & 0x1F, a.func & 0x7);
      body += format(" %-2s  %-6s  %-12s  %-10s  %s\n", a.index.c_str(), a.deviceId.c_str(), a.mac.c_str(),
                     bdf.c_str(), a.name.c_str());
    }
    body += "\n Q. Quit\n\nSelect an adapter or Q to quit: ";
  }
  if (!o.quiet) std::fputs(body.c_str(), stdout);
  // The prompt has no newline at its end, so it needs a flush to reach the caller before the read
  // blocks.
  std::fflush(stdout);
  std::string answer = readAnswer();
  if (!o.quiet && !m.hasListingRaw) std::fputs("\n", stdout);
  Outcome rest = o;
  rest.quiet = true;  // the listing is out already
  // An empty answer, "q" or "Q" quits with 0; there is no adapter menu behind the prompt, so any
  // other answer fails.
  int own = answer.empty() || answer == "q" || answer == "Q" ? 0 : kFailure;
  return finish(rest, "", own, false, noChange);
}

// Nominal lengths, used only to lay out the directory listing. The match is exact, and a type
// outside the table counts as 0x2000 bytes.
uint32_t imageLength(const std::string& type) {
  static const std::pair<const char*, uint32_t> kLengths[] = {
      {"BC1", 0x6000},    {"MFW1", 0x30000}, {"IPMI", 0x18000},   {"UMP", 0x10000},
      {"MBA", 0x20000},   {"NCSI", 0xc000},  {"ISCSI", 0x28000},  {"EFI", 0x24000},
      {"FCODE", 0x14000}, {"L2T", 0x8000},   {"isb_cfg", 0x1000}, {"isb_cfg2", 0x1000},
  };
  for (const auto& [name, length] : kLengths) {
    if (type == name) return length;
  }
  return 0x2000;
}

// Lays the images end to end in their stored order, so offsets are derived and not stored: a first
// image BC1 sits at 0x400 with length 0x6000, and the next starts at 0x6400.
std::string directoryListing(const Adapter& a) {
  if (a.hasDirRaw) return a.dirRaw;
  std::string out = heading("NVRAM directory", a);
  if (!a.board.empty()) out += "Board " + a.board + "\n";
  out += "\n Entry  Type       Offset    Length    Description                 Version\n";
  out += " -----  ---------  --------  --------  --------------------------  ----------\n";
  uint32_t offset = kFirstOffset;
  int entry = 0;
  for (const Image& image : a.images) {
    uint32_t length = imageLength(image.type);
    out += format(" %5d  %-9s  %08x  %08x  %-26s  v%s\n", entry++, image.type.c_str(), offset, length,
                  image.description.c_str(), image.version.c_str());
    offset += length;
  }
  // These described lines appear in the table but count neither as entries nor as used space.
  out += a.dirLines;
  // Capping the used space keeps the unsigned subtraction below from wrapping round when the
  // images exceed the NVRAM size.
  uint32_t used = offset > kNvramSize ? kNvramSize : offset;
  out += format("\n%d entries, %u bytes free\n", entry, kNvramSize - used);
  return out;
}

int runDir(Adapter& a) {
  Outcome o = resolve(a.behaviours, "dir", "");
  return finish(o, directoryListing(a), 0, false, noChange);
}

// Returns the first exact match, or null. The pointer leads into a.images, so it must not be kept
// across a change to that container.
Image* findImage(Adapter& a, const std::string& type) {
  for (Image& image : a.images) {
    if (image.type == type) return &image;
  }
  return nullptr;
}

int runDelete(Adapter& a, const std::string& entry, const std::string& dir) {
  std::string body = heading("NVRAM directory", a);
  // A missing entry fails before any behaviour is looked up, so a described outcome cannot turn it
  // into a success.
  if (findImage(a, entry) == nullptr) {
    std::printf("%sError: no entry %s in the NVRAM directory.\n", body.c_str(), entry.c_str());
    return kFailure;
  }
  body += "Entry " + entry + " deleted.\n";
  Outcome o = resolve(a.behaviours, "dir-delete", entry);
  return finish(o, body, 0, true,
                [&](std::string* err) { return sim::recordChange(&a, dir, "delete " + entry, err); });
}

// The version an image file carries on its first line, "version <text>".
bool imageFileVersion(const std::string& file, std::string* version) {
  // Fails on a file that cannot be opened and on an empty one.
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // The prefix is 8 characters long and at least one must follow: "version 7.12b" gives "7.12b",
  // while "version " alone is refused.
  if (line.rfind("version ", 0) != 0 || line.size() == 8) return false;
  *version = line.substr(8);
  return true;
}

// The row an option writes: the first row of its type; any NCSI variant for ncsi.
std::string targetType(const Adapter& a, const std::string& option) {
  // With no matching row the plain type is returned, and runUpgrade then reports the installed
  // version as "none".
  std::string type = sim::imageTypeOfOption(option);
  for (const Image& image : a.images) {
    if (image.type == type || (type == "NCSI" && image.type.rfind("NCSI", 0) == 0)) return image.type;
  }
  return type;
}

// Rebuilds the command line from argv[1] on, so the message includes the MAC address.
int unknownCommand(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) line += std::string(i > 1 ? " " : "") + argv[i];
  std::fprintf(stderr, "%s: unknown command: %s\n", kToolName, line.c_str());
  return kUsageError;
}

// Writes the NVRAM backup file an upgrade is given; the line that reports it.
std::string writeBackup(const Adapter& a, const std::string& file) {
  // Overwrites an earlier backup of the same name; the content is the text that the dir command
  // would list, under its own heading.
  std::ofstream backup(file, std::ios::binary | std::ios::trunc);
  backup << heading("NVRAM backup", a) << directoryListing(a);
  return "NVRAM backup written to " + file + "\n";
}

// The preview's upgrade: the file is offered, its version not read, nothing recorded.
int previewUpgrade(Adapter& a, const std::string& option, const std::string& file, const std::string& backup,
                   bool forced) {
  std::string body = heading("NVRAM upgrade", a);
  body += "Image file " + file + " offered (preview: its version is not read)\n";
  if (!backup.empty()) body += writeBackup(a, backup);
  if (forced) body += "Forced write (-F)\n";
  body += "Offering " + option + " image...\n";
  // The current flag is fixed at false because no version was read, so behaviours that ask for a
  // current image do not match in a preview.
  return finish(resolve(a.behaviours, "upgrade", option, {forced, false}), body, 0, true, noChange);
}

// upgrade -noreset [-F] -<option> <file> [<backup file>]. In a preview the file is only
// opened: real images carry no version line, and nothing is recorded as written.
int runUpgrade(Adapter& a, const std::vector<std::string>& args, const std::string& dir, bool preview,
               int argc, char** argv) {
  // Sorts the arguments by form, not position: "-noreset -F -ncsi a.bin nv.bak" gives forced,
  // option "ncsi" and two files.
  bool forced = false;
  std::string option;
  std::vector<std::string> files;
  for (const std::string& arg : args) {
    if (arg == "-noreset") continue;
    if (arg == "-F") {
      forced = true;
    } else if (arg.size() > 1 && arg[0] == '-' && option.empty()) {
      // Only the first dashed argument becomes the option; a later one is counted among the files
      // and may push their number over the limit of two.
      option = arg.substr(1);
    } else {
      files.push_back(arg);
    }
  }
  if (sim::imageTypeOfOption(option).empty() || files.empty() || files.size() > 2)
    return unknownCommand(argc, argv);
  const std::string& file = files[0];
  std::string body = heading("NVRAM upgrade", a);
  std::string version;
  // A preview needs the file to open, since nothing reads it afterwards. Otherwise existence is
  // enough here, because imageFileVersion opens the file next.
  if (preview ? !std::ifstream(file, std::ios::binary) : access(file.c_str(), F_OK) != 0) {
    std::printf("%sError: cannot open image file %s.\n", body.c_str(), file.c_str());
    return kFailure;
  }
  if (preview) return previewUpgrade(a, option, file, files.size() == 2 ? files[1] : std::string(), forced);
  if (!imageFileVersion(file, &version)) {
    std::printf("%sError: %s is not a Vantrel II image (no version line).\n", body.c_str(), file.c_str());
    return kFailure;
  }
  std::string type = targetType(a, option);
  Image* installed = findImage(a, type);
  body += format("Image file %s, version %s (installed: %s)\n", file.c_str(), version.c_str(),
                 installed != nullptr ? installed->version.c_str() : "none");
  if (files.size() == 2) body += writeBackup(a, files[1]);
  if (forced) body += "Forced write (-F)\n";
  body += "Writing " + option + " image...\n";
  // Compares the version texts for equality; neither is parsed, so an older version counts as
  // different just as a newer one does.
  bool current = installed != nullptr && installed->version == version;
  Outcome o = resolve(a.behaviours, "upgrade", option, {forced, current});
  // Capturing by reference works because finish() calls the lambda, if at all, before it returns.
  return finish(o, body, 0, true, [&](std::string* err) {
    return sim::recordChange(&a, dir, "image " + type + " " + version, err);
  });
}

// Exactly one value must follow a write option; every value received is shown.
bool oneValue(const std::vector<std::string>& values, const char* option, std::string* body) {
  // The quotes show where the caller's command line was split: an unquoted value with a space
  // arrives as two values and is refused.
  for (const std::string& v : values) *body += "Value received: \"" + v + "\"\n";
  if (values.size() == 1) return true;
  // Prints the body here because the callers return at once on false and do not reach finish().
  std::printf("%sError: %s takes exactly one value, %zu were given.\n", body->c_str(), option, values.size());
  return false;
}

// "0x02 0x2 ..." to the short form the show command prints; false on a bad byte.
bool shortBytes(const std::string& list, std::string* out) {
  // Splits at spaces, so repeated, leading and trailing spaces make no empty tokens.
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && list[i] == ' ') ++i;
    size_t start = i;
    while (i < list.size() && list[i] != ' ') ++i;
    if (i > start) tokens.push_back(list.substr(start, i - start));
  }
  out->clear();
  for (const std::string& token : tokens) {
    char* stop = nullptr;
    unsigned long value = std::strtoul(token.c_str(), &stop, 16);
    // Requires a lower-case "0x", at least one digit, nothing left over and a value of at most
    // 0xFF. So "0x02" becomes "0x2", while "0x", "0x1g" and "0x100" are refused.
    if (token.rfind("0x", 0) != 0 || token.size() < 3 || *stop != '\0' || value > 0xFF) return false;
    *out += format("%s0x%lx", out->empty() ? "" : " ", value);
  }
  // A list without any byte is an error too, so an empty value cannot be written.
  return !tokens.empty();
}

std::string vpdv0Dump(const Adapter& a) {
  // A raw dump replaces the generated one whole, so a.vpdv0 is not shown while it is in use.
  if (a.hasVpdv0Raw) return a.vpdv0Raw;
  std::string out = heading("VPD", a);
  out += "\n";
  out += "VPD (ID): " + a.name + "\n";
  out += "VPD (PN): KV-" + a.deviceId + "-01\n";
  out += "VPD (SN): KVS" + a.mac + "\n";
  out += "VPD (EC): A2\n";
  out += "VPD (V0): " + a.vpdv0 + "\n";
  out += "VPD (V1): \n";
  return out;
}

std::string vpdybDump(const Adapter& a) {
  // As with VPD-V0, raw text takes precedence and hides both the label and the stored bytes.
  if (a.hasVpdybRaw) return a.vpdybRaw;
  return heading("vendor specific data", a) + a.vpdybLabel + " " + a.vpdyb + "\n";
}

// One row per simple cfg option; runCfg looks the option up here and runSetting does the rest, so
// a new option of this kind needs only a new row.
struct Setting {
  const char* option;  // without the dash
  const char* event;
  const char* label;
  // When false, the value may be any non-empty run of decimal digits and is shown as given.
  bool onOff;  // 0/1 value shown as disabled/enabled
};
const Setting kSettings[] = {
    {"ipmi", "cfg-ipmi", "IPMI firmware", true},
    {"ump", "cfg-ump", "UMP firmware", true},
    {"mgmt", "cfg-mgmt", "Management firmware (NCSI)", true},
    {"mfw_wol_speed", "cfg-mfw_wol_speed", "Management firmware WoL link speed", false},
};

int runSetting(Adapter& a, const Setting& s, const std::vector<std::string>& values, const std::string& dir,
               int argc, char** argv) {
  // A wrong number of values counts as an unknown command, while a single bad value is reported
  // with the command's output below.
  if (values.size() != 1) return unknownCommand(argc, argv);
  const std::string& v = values[0];
  bool valid = s.onOff ? (v == "0" || v == "1")
                       : (!v.empty() && v.find_first_not_of("0123456789") == std::string::npos);
  std::string body = heading("configuration", a);
  if (!valid) {
    std::printf("%sError: invalid value %s for -%s.\n", body.c_str(), v.c_str(), s.option);
    return kUsageError;
  }
  body += format("%s: %s\n", s.label, s.onOff ? (v == "1" ? "enabled" : "disabled") : v.c_str());
  // Settings have no sub-event, so a behaviour naming one other than "*" does not match.
  Outcome o = resolve(a.behaviours, s.event, "");
  return finish(o, body, 0, true, [&](std::string* err) {
    return sim::recordChange(&a, dir, std::string("setting ") + s.option + " " + v, err);
  });
}

// Drops "-noreset" wherever it stands, takes the first remaining argument as the option and the
// others as its values.
int runCfg(Adapter& a, const std::vector<std::string>& args, const std::string& dir, int argc, char** argv) {
  std::vector<std::string> rest;
  for (const std::string& arg : args) {
    if (arg != "-noreset") rest.push_back(arg);
  }
  // Guards the access to rest[0] and the range starting one past it.
  if (rest.empty()) return unknownCommand(argc, argv);
  std::vector<std::string> values(rest.begin() + 1, rest.end());
  const std::string& option = rest[0];
  if (option == "-show" && values.size() == 1 && values[0] == "vpdv0") {
    return finish(resolve(a.behaviours, "cfg-show-vpdv0", ""), vpdv0Dump(a), 0, false, noChange);
  }
  if (option == "-show" && values.size() == 1 && values[0] == "vpdyb") {
    return finish(resolve(a.behaviours, "cfg-show-vpdyb", ""), vpdybDump(a), 0, false, noChange);
  }
  if (option == "-vpdv0") {
    std::string body = heading("VPD-V0 write", a);
    if (!oneValue(values, "-vpdv0", &body)) return kUsageError;
    return finish(resolve(a.behaviours, "cfg-vpdv0", ""), body, 0, true, [&](std::string* err) {
      return sim::recordChange(&a, dir, "vpdv0 " + sim::escapeValue(values[0]), err);
    });
  }
  if (option == "-vpdyb") {
    std::string body = heading("VPD-YB write", a);
    if (!oneValue(values, "-vpdyb", &body)) return kUsageError;
    std::string bytes;
    // The normalised bytes are what gets recorded, so a later show prints the short form and not
    // the text that was passed in.
    if (!shortBytes(values[0], &bytes)) {
      std::printf("%sError: the value of -vpdyb must be bytes written as 0xNN.\n", body.c_str());
      return kUsageError;
    }
    return finish(resolve(a.behaviours, "cfg-vpdyb", ""), body, 0, true,
                  [&](std::string* err) { return sim::recordChange(&a, dir, "vpdyb " + bytes, err); });
  }
  for (const Setting& s : kSettings) {
    if (option == std::string("-") + s.option) return runSetting(a, s, values, dir, argc, argv);
  }
  return unknownCommand(argc, argv);
}

// A stable checksum per image so the report changes when an image does.
uint32_t checksum(const Image& image) {
  // 32-bit FNV-1a over type and version; the unsigned arithmetic wraps by design. The "/" keeps a
  // character moved from the type to the version from giving the same input text.
  uint32_t hash = 2166136261u;
  for (char c : image.type + "/" + image.version) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

// The outcome is looked up first because quiet must also silence the prompt. Its exit code,
// signal, pause and texts apply only after a "y"; a refusal returns before finish() sees them.
int runCrc(Adapter& a) {
  std::string prompt = heading("NVRAM check", a) + "Check the NVRAM of this adapter (y/n)? ";
  Outcome o = resolve(a.behaviours, "crc", "");
  if (!o.quiet) std::fputs(prompt.c_str(), stdout);
  std::fflush(stdout);
  std::string answer = readAnswer();
  if (!o.quiet) std::fputs("\n", stdout);
  if (answer != "y" && answer != "Y") {
    if (!o.quiet) std::fputs("NVRAM check cancelled.\n", stdout);
    return kFailure;
  }
  std::string body;
  for (const Image& image : a.images)
    body += format("  %-9s  crc %08x\n", image.type.c_str(), checksum(image));
  return finish(o, body, 0, true, noChange);
}

}  // namespace

int main(int argc, char** argv) {
  Machine machine;
  std::string err;
  std::string dir = sim::stateDir();
  // The description must be loaded before the recorded state is applied to it; the || keeps that
  // order and skips the second step if the first fails.
  if (!sim::loadMachine(sim::machinePath(), &machine, &err) || !sim::applyState(&machine, dir, &err)) {
    std::fprintf(stderr, "%s: %s\n", kToolName, err.c_str());
    return kUsageError;
  }
  // A call without arguments is the interactive listing; every other form begins with a MAC
  // address.
  if (argc == 1) return runListing(machine);
  Adapter* adapter = sim::findAdapter(&machine, argv[1]);
  if (adapter == nullptr) {
    std::fprintf(stderr, "%s: no adapter with MAC address %s\n", kToolName, argv[1]);
    return kUsageError;
  }
  // Must precede the read of argv[2]. With exactly three arguments in argv, the range below is
  // empty.
  if (argc < 3) return unknownCommand(argc, argv);
  std::string command = argv[2];
  std::vector<std::string> args(argv + 3, argv + argc);
  // dir and crc check their argument count here, so a surplus argument falls through to
  // unknownCommand; upgrade and cfg check their own.
  if (command == "dir" && args.empty()) return runDir(*adapter);
  if (command == "dir" && args.size() == 2 && args[0] == "-delete") return runDelete(*adapter, args[1], dir);
  if (command == "upgrade") return runUpgrade(*adapter, args, dir, machine.preview, argc, argv);
  if (command == "cfg") return runCfg(*adapter, args, dir, argc, argv);
  if (command == "crc" && args.empty()) return runCrc(*adapter);
  return unknownCommand(argc, argv);
}
