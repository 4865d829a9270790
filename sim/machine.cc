// Reads the machine description and replays the simulated tool's change journal.
#include "sim/machine.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "nicflash/adapter_ids.h"

namespace sim {
namespace {

// The offset is kept beside the text so a caller can go back to the raw line with textAfter and
// read the rest with its blanks intact, which a list of tokens alone would lose.
struct Token {
  std::string text;
  size_t end = 0;  // offset just after the token in its line
};

// Splits on runs of blanks and tabs. Offsets count from the start of the line, not from `from`:
// "image BC1 7.8" gives ends 5, 9 and 13. An empty or blank line gives no tokens, which callers
// test before reading t[0].
std::vector<Token> tokenize(const std::string& line, size_t from) {
  std::vector<Token> tokens;
  size_t i = from;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // Trailing blanks leave the index at the end of the line; without this exit an empty token
    // would be added.
    if (i >= line.size()) break;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    tokens.push_back({line.substr(start, i - start), i});
  }
  return tokens;
}

// The text after a token: exactly one blank separates it, the rest is kept as written.
std::string textAfter(const std::string& line, size_t end) {
  // Dropping a single blank lets a value start with blanks: for "name  X" the token ends at 4 and
  // the result is " X".
  if (end < line.size() && (line[end] == ' ' || line[end] == '\t')) ++end;
  return end < line.size() ? line.substr(end) : std::string();
}

// A text value used inside a line: escapes resolved, no line end.
std::string inlineText(const std::string& value) {
  std::string out = outputText(value);
  // outputText adds a line end unless the value ends in \c, so an empty value becomes "\n" and
  // then an empty string here. Just one line end is removed, so one written as an escape before it
  // stays in the value.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Accepts a number only when the whole text is used and it fits in 32 bits; on failure *out keeps
// its old value. Base 0 lets the prefix choose: 0x10 is 16 and 010 is 8.
bool parseNumber(const std::string& text, int base, uint32_t* out) {
  if (text.empty()) return false;
  char* stop = nullptr;
  // strtoul sets errno on overflow but does not clear it on success, so an old error would
  // otherwise reject a good number.
  errno = 0;
  unsigned long value = std::strtoul(text.c_str(), &stop, base);
  // Where unsigned long has 64 bits, a value above 32 bits parses without error and would be cut
  // by the cast. strtoul also accepts a minus sign and wraps the result, hence the check of the
  // first character.
  if (errno != 0 || *stop != '\0' || value > 0xFFFFFFFFUL || text[0] == '-') return false;
  *out = static_cast<uint32_t>(value);
  return true;
}

bool parseHex(const std::string& text, uint32_t* out) {
  std::string digits = text;
  // The prefix goes only if something follows it, so a bare "0x" reaches parseNumber whole and is
  // refused at the x.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits = digits.substr(2);
  return parseNumber(digits, 16, out);
}

struct SignalName {
  const char* name;
  int number;
};
const SignalName kSignals[] = {
    {"HUP", SIGHUP},   {"INT", SIGINT},   {"QUIT", SIGQUIT}, {"ILL", SIGILL},   {"ABRT", SIGABRT},
    {"BUS", SIGBUS},   {"FPE", SIGFPE},   {"KILL", SIGKILL}, {"USR1", SIGUSR1}, {"SEGV", SIGSEGV},
    {"USR2", SIGUSR2}, {"PIPE", SIGPIPE}, {"ALRM", SIGALRM}, {"TERM", SIGTERM},
};

// Takes "KILL", "SIGKILL" or "9". Names are matched by exact case, and the number is read from the
// original text, so "SIG9" is refused. Numbers must be 1 to 64.
bool parseSignal(const std::string& text, int* out) {
  std::string name = text.rfind("SIG", 0) == 0 ? text.substr(3) : text;
  for (const SignalName& s : kSignals) {
    if (name == s.name) {
      *out = s.number;
      return true;
    }
  }
  uint32_t number = 0;
  if (!parseNumber(text, 10, &number) || number == 0 || number > 64) return false;
  *out = static_cast<int>(number);
  return true;
}

// Events that an adapter block accepts. "list" is absent because it concerns the whole machine;
// parseBehaviour allows it separately and parseMachineKey stores it.
const char* const kAdapterEvents[] = {
    "dir",        "upgrade", "cfg-show-vpdv0", "cfg-vpdv0", "cfg-show-vpdyb", "cfg-vpdyb",
    "dir-delete", "crc",     "cfg-ipmi",       "cfg-ump",   "cfg-mgmt",       "cfg-mfw_wol_speed"};

bool isAdapterEvent(const std::string& event) {
  for (const char* e : kAdapterEvents) {
    if (event == e) return true;
  }
  return false;
}

// Ten minutes: longer than any test waits, short enough that a forgotten wait ends.
constexpr uint32_t kMaxSleepMs = 600000;

// "on <event> [<sub>] [forced|unforced] [current] <action> [<arg>]"
bool parseBehaviour(const std::string& line, const std::vector<Token>& tokens, Behaviour* b,
                    std::string* err) {
  size_t i = 1;
  if (i >= tokens.size()) return *err = "on: event missing", false;
  b->event = tokens[i++].text;
  if (b->event != "list" && !isAdapterEvent(b->event)) return *err = "on: unknown event " + b->event, false;
  if (b->event == "upgrade" || b->event == "dir-delete") {
    if (i >= tokens.size()) return *err = "on " + b->event + ": option or entry (or *) missing", false;
    b->sub = tokens[i++].text;
  }
  while (i < tokens.size() &&
         (tokens[i].text == "forced" || tokens[i].text == "unforced" || tokens[i].text == "current")) {
    if (b->event != "upgrade") return *err = "on: forced, unforced and current apply to upgrade only", false;
    if (tokens[i].text == "current") {
      b->current = true;
    } else {
      b->forced = tokens[i].text == "forced" ? 1 : 0;
    }
    ++i;
  }
  if (i >= tokens.size()) return *err = "on: action missing", false;
  const Token& action = tokens[i++];
  b->action = action.text;
  if (b->action == "exit") {
    uint32_t code = 0;
    if (i >= tokens.size() || !parseNumber(tokens[i].text, 10, &code) || code > 255)
      return *err = "on: exit needs a code 0..255", false;
    b->number = static_cast<int>(code);
    ++i;
  } else if (b->action == "signal") {
    if (i >= tokens.size() || !parseSignal(tokens[i].text, &b->number))
      return *err = "on: signal needs a name (KILL, SEGV, TERM ...) or number", false;
    ++i;
  } else if (b->action == "sleep") {
    uint32_t ms = 0;
    if (i >= tokens.size() || !parseNumber(tokens[i].text, 10, &ms) || ms == 0 || ms > kMaxSleepMs)
      return *err = "on: sleep needs milliseconds 1..600000", false;
    b->number = static_cast<int>(ms);
    ++i;
  } else if (b->action == "say" || b->action == "stderr") {
    b->text = outputText(textAfter(line, action.end));
    return true;
  } else if (b->action == "replace") {
    if (i >= tokens.size() || tokens[i].text.find('/') != std::string::npos)
      return *err = "on: replace needs a file name of the current directory", false;
    b->file = tokens[i].text;
    b->text = outputText(textAfter(line, tokens[i].end));
    return true;
  } else if (b->action != "quiet") {
    return *err = "on: unknown action " + b->action, false;
  }
  if (i < tokens.size()) return *err = "on: unexpected " + tokens[i].text, false;
  return true;
}

std::string modelName(uint32_t did) {
  for (const ModelName& row : kAdapterIds.model_table) {
    if (row.deviceId == did) return std::string("Vantrel II ") + row.designation;
  }
  return "Vantrel II adapter";
}

// Records which keys an adapter block gave. The values cannot show this themselves, since 0 is a
// valid entry: "pci 0 0 0 0" must not be replaced by defaults.
struct AdapterExtras {
  bool hasPci = false, hasBdf = false, hasHandle = false, hasPartMacValue = false, hasLibMac = false,
       hasName = false;
};

// Fills what the block left out, once all its lines are read. The order matters: partMacValue
// copies the final handle, and the name is looked up from the final did.
void finishAdapter(Adapter* a, const AdapterExtras& x) {
  if (!x.hasPci) {
    uint32_t did = 0;
    // The result is not checked: a device ID that is not hexadecimal leaves did at 0.
    parseHex(a->deviceId, &did);
    a->vid = kAdapterIds.chip_vendor_id;
    a->did = did;
    a->svid = kAdapterIds.chip_vendor_id;
    a->ssid = 0;
  }
  if (!x.hasBdf) {
    // Defaults follow the 1-based position so that adapters differ: the first gets bus 17 and
    // handle 101, the second bus 18 and handle 102.
    a->bus = 16 + static_cast<uint32_t>(a->position);
    a->dev = 0;
    a->func = 0;
  }
  if (!x.hasHandle) a->handle = 100 + static_cast<uint32_t>(a->position);
  if (!x.hasPartMacValue) a->partMacValue = a->handle;
  if (!x.hasLibMac) a->libMac = a->mac;
  if (!x.hasName) a->name = modelName(a->did);
}

// Needs exactly one value, in lower case. The message starts with the key, so one function serves
// both listed and library.
bool parseYesNo(const std::vector<Token>& t, bool* out, std::string* err) {
  if (t.size() == 2 && (t[1].text == "yes" || t[1].text == "no")) {
    *out = t[1].text == "yes";
    return true;
  }
  return *err = t[0].text + ": yes or no expected", false;
}

// Stores one line of an adapter block. Simple keys overwrite, so the last line wins, while image,
// on, dir-line and the raw keys add to what is there. Returns of the form "a = b, flag = true"
// store the value, set the flag and yield true.
bool parseAdapterKey(const std::string& line, const std::vector<Token>& t, Adapter* a, AdapterExtras* x,
                     std::string* err) {
  const std::string& key = t[0].text;
  std::string text = textAfter(line, t[0].end);
  auto value = inlineText;
  if (key == "listed") return parseYesNo(t, &a->listed, err);
  if (key == "library") return parseYesNo(t, &a->library, err);
  if (key == "name") return a->name = value(text), x->hasName = true;
  if (key == "pci") {
    if (t.size() != 5 || !parseHex(t[1].text, &a->vid) || !parseHex(t[2].text, &a->did) ||
        !parseHex(t[3].text, &a->svid) || !parseHex(t[4].text, &a->ssid))
      return *err = "pci: four hexadecimal numbers expected (vendor device subvendor subsystem)", false;
    return x->hasPci = true;
  }
  if (key == "bdf") {
    if (t.size() != 4 || !parseNumber(t[1].text, 0, &a->bus) || !parseNumber(t[2].text, 0, &a->dev) ||
        !parseNumber(t[3].text, 0, &a->func))
      return *err = "bdf: three numbers expected (bus device function)", false;
    return x->hasBdf = true;
  }
  if (key == "driver") {
    // The version replaces the initial one even when omitted: "driver 2" leaves driverVersion
    // empty.
    if (t.size() < 2 || !parseNumber(t[1].text, 0, &a->driverState))
      return *err = "driver: state number and optional version expected", false;
    // The version is a text: a library may report one with blanks in it, or of blanks only.
    a->driverVersion = value(textAfter(line, t[1].end));
    return true;
  }
  if (key == "lib-mac") return a->libMac = value(text), x->hasLibMac = true;
  if (key == "handle") {
    if (t.size() != 2 || !parseNumber(t[1].text, 0, &a->handle))
      return *err = "handle: number expected", false;
    return x->hasHandle = true;
  }
  if (key == "getphynic-fail") {
    // Zero is refused because it is the field's initial value, the one an adapter without this key
    // has.
    if (t.size() != 2 || !parseNumber(t[1].text, 0, &a->getPhyNicFail) || a->getPhyNicFail == 0)
      return *err = "getphynic-fail: non-zero status expected", false;
    return true;
  }
  if (key == "partmac") {
    if (t.size() < 3 || t.size() > 4 || !parseNumber(t[1].text, 0, &a->partMacValue) ||
        !parseNumber(t[2].text, 0, &a->partMacResult) || (t.size() == 4 && t[3].text != "once"))
      return *err = "partmac: value, result and optional \"once\" expected", false;
    a->partMacOnce = t.size() == 4;
    return x->hasPartMacValue = true;
  }
  if (key == "image") {
    if (t.size() < 3) return *err = "image: type and version expected", false;
    Image image{t[1].text, t[2].text, value(textAfter(line, t[2].end))};
    // Three tokens mean no description was written, so the type supplies it: "image BC1 7.8" gets
    // "bootcode".
    if (t.size() == 3) image.description = defaultDescription(image.type);
    a->images.push_back(image);
    return true;
  }
  if (key == "board") return a->board = value(text), true;
  if (key == "dir-line") return a->dirLines += outputText(text), true;
  // outputText ends each line unless it closes with \c, so repeated lines build up a block of
  // rows. The flag lets an empty raw block be told from none.
  if (key == "dir-raw") return a->dirRaw += outputText(text), a->hasDirRaw = true;
  if (key == "vpdv0") return a->vpdv0 = value(text), true;
  if (key == "vpdv0-raw") return a->vpdv0Raw += outputText(text), a->hasVpdv0Raw = true;
  if (key == "vpdyb") return a->vpdyb = value(text), true;
  if (key == "vpdyb-label") return a->vpdybLabel = value(text), true;
  if (key == "vpdyb-raw") return a->vpdybRaw += outputText(text), a->hasVpdybRaw = true;
  if (key == "on") {
    Behaviour b;
    if (!parseBehaviour(line, t, &b, err)) return false;
    a->behaviours.push_back(b);
    return true;
  }
  return *err = "unknown key " + key, false;
}

// Tries the keys that belong to the whole machine. A true result with *handled false means the
// line is not one of them and the caller should try the adapter keys; false means a bad line, with
// the reason in *err.
bool parseMachineKey(const std::string& line, const std::vector<Token>& t, Machine* m, bool* handled,
                     std::string* err) {
  const std::string& key = t[0].text;
  *handled = true;
  if (key == "listing-raw") {
    m->listingRaw += outputText(textAfter(line, t[0].end));
    m->hasListingRaw = true;
    return true;
  }
  if (key == "library-fail") {
    LibraryFailure f;
    if (t.size() != 3 || !parseNumber(t[2].text, 0, &f.status) || f.status == 0)
      return *err = "library-fail: call name and non-zero status expected", false;
    // The six letters of the prefix are cut, so the name is stored the same way whether or not the
    // description wrote it.
    f.call = t[1].text.rfind("ZVmapi", 0) == 0 ? t[1].text.substr(6) : t[1].text;
    m->libraryFailures.push_back(f);
    return true;
  }
  if (key == "library-count") {
    if (t.size() != 2 || !parseNumber(t[1].text, 0, &m->libraryCount))
      return *err = "library-count: one number expected", false;
    // A separate flag is needed because a count of 0 is a valid setting.
    m->hasLibraryCount = true;
    return true;
  }
  if (key == "preview") {
    if (t.size() != 1) return *err = "preview takes no value", false;
    m->preview = true;
    return true;
  }
  // Caught before the adapter keys, so "on list" also works ahead of the first adapter, and inside
  // a block it still goes to the machine. Other events fall through to parseAdapterKey.
  if (key == "on" && t.size() > 1 && t[1].text == "list") {
    Behaviour b;
    if (!parseBehaviour(line, t, &b, err)) return false;
    m->listBehaviours.push_back(b);
    return true;
  }
  *handled = false;
  return true;
}

// Applies one journal line, both on replay and when a change is first recorded, so the two give
// the same state. Empty lines, unknown keys and lines with too few tokens change nothing.
void applyChange(Adapter* a, const std::string& line) {
  std::vector<Token> t = tokenize(line, 0);
  if (t.empty()) return;
  const std::string& key = t[0].text;
  std::string text = inlineText(textAfter(line, t[0].end));
  if (key == "image" && t.size() >= 3) {
    for (Image& image : a->images) {
      if (image.type == t[1].text) {
        // An existing row keeps its place and its description; only the version changes. A type
        // not found is added at the end.
        image.version = t[2].text;
        return;
      }
    }
    a->images.push_back({t[1].text, t[2].text, defaultDescription(t[1].text)});
  } else if (key == "delete" && t.size() >= 2) {
    for (size_t i = 0; i < a->images.size(); ++i) {
      if (a->images[i].type == t[1].text) {
        a->images.erase(a->images.begin() + static_cast<long>(i));
        // Stops after the first match, as the erase has shifted the rows behind it.
        return;
      }
    }
  } else if (key == "vpdv0") {
    a->vpdv0 = text;
  } else if (key == "vpdyb") {
    a->vpdyb = text;
  } else if (key == "setting" && t.size() >= 3) {
    for (auto& setting : a->settings) {
      if (setting.first == t[1].text) {
        setting.second = t[2].text;
        return;
      }
    }
    a->settings.emplace_back(t[1].text, t[2].text);
  } else if (key == "partmac-done") {
    a->partMacDone = true;
  }
}

// The file name depends only on the position, so reordering adapters in the description while a
// state directory exists gives them each other's journals.
std::string journalPath(const std::string& dir, const Adapter& a) {
  return dir + "/adapter-" + std::to_string(a.position) + ".txt";
}

}  // namespace

std::string machinePath() {
  const char* path = std::getenv("NICFLASH_SIM_MACHINE");
  // A variable set to an empty value counts as unset.
  return path != nullptr && *path != '\0' ? path : "./machine.txt";
}

std::string stateDir() {
  const char* path = std::getenv("NICFLASH_SIM_STATE");
  return path != nullptr && *path != '\0' ? path : "./.sim-state";
}

// Resolves escapes from left to right. `A\x42\c` gives "AB": the x escape takes two digits, and
// the final \c turns off the added line end.
std::string outputText(const std::string& value) {
  std::string out;
  bool lineEnd = true;
  for (size_t i = 0; i < value.size(); ++i) {
    // A lone backslash at the end has nothing to escape and is kept as written.
    if (value[i] != '\\' || i + 1 >= value.size()) {
      out += value[i];
      continue;
    }
    char c = value[++i];
    if (c == 't') {
      out += '\t';
    } else if (c == 'n') {
      out += '\n';
    } else if (c == 'r') {
      out += '\r';
    } else if (c == '\\') {
      out += '\\';
    } else if (c == 'x' && i + 2 < value.size() && isxdigit(static_cast<unsigned char>(value[i + 1])) &&
               isxdigit(static_cast<unsigned char>(value[i + 2]))) {
      out += static_cast<char>(std::strtol(value.substr(i + 1, 2).c_str(), nullptr, 16));
      // Skips the two digits just used; otherwise they would be copied as text as well.
      i += 2;
    } else if (c == 'c' && i + 1 == value.size()) {
      // Only counts as the last thing in the value; elsewhere \c falls to the branch below and
      // both characters are kept, as for any unknown escape.
      lineEnd = false;
    } else {
      out += '\\';
      out += c;
    }
  }
  if (lineEnd) out += '\n';
  return out;
}

// The inverse of outputText except for the line end that one adds; inlineText takes it off again
// when a value is read back.
std::string escapeValue(const std::string& value) {
  std::string out;
  for (char c : value) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
    // bytes; as unsigned they are copied unchanged.
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7f) {
      // Any other control byte would end or bend the line it is written on.
      char hex[8];
      // Two digits are written even for small bytes, as outputText reads exactly two: byte 1
      // becomes \x01.
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// Reads line by line, machine keys first, then adapter lines, then keys of the adapter last
// opened. The machine is reset at the start; after a failure it holds the lines read so far,
// without the defaults from finishAdapter.
bool parseMachine(const std::string& text, Machine* machine, std::string* err) {
  *machine = Machine();
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  Adapter* current = nullptr;
  std::vector<AdapterExtras> extras;
  auto fail = [&](const std::string& why) {
    *err = "machine description line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<Token> t = tokenize(line, 0);
    // A # starts a comment only as the first character after any blanks; later in a line it is
    // part of the value.
    if (t.empty() || t[0].text[0] == '#') continue;
    std::string why;
    bool handled = false;
    if (!parseMachineKey(line, t, machine, &handled, &why)) return fail(why);
    if (handled) continue;
    if (t[0].text == "adapter") {
      if (t.size() != 4) return fail("adapter: index, device ID and MAC expected");
      Adapter a;
      a.position = static_cast<int>(machine->adapters.size()) + 1;
      a.index = t[1].text;
      a.deviceId = t[2].text;
      a.mac = t[3].text;
      machine->adapters.push_back(a);
      // Grows in step with the adapters, so the same index finds both in the final loop.
      extras.emplace_back();
      // Taken again after each push_back, because growing the vector may move the adapters and
      // leave the old pointer dangling.
      current = &machine->adapters.back();
      continue;
    }
    if (current == nullptr) return fail(t[0].text + " outside an adapter block");
    if (!parseAdapterKey(line, t, current, &extras.back(), &why)) return fail(why);
  }
  // Waits until the whole text is read, since the keys of a block may come in any order.
  for (size_t i = 0; i < machine->adapters.size(); ++i) finishAdapter(&machine->adapters[i], extras[i]);
  return true;
}

bool loadMachine(const std::string& path, Machine* machine, std::string* err) {
  // Binary mode keeps the bytes as stored; parseMachine strips a carriage return at the end of a
  // line itself. An empty file succeeds and gives a machine with no adapters.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *err = "cannot read machine description " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return parseMachine(text.str(), machine, err);
}

// Needs a parsed machine, as the journals are found by adapter position. Changes are applied in
// the order written, so later lines override earlier ones.
bool applyState(Machine* machine, const std::string& dir, std::string* err) {
  for (Adapter& a : machine->adapters) {
    std::ifstream in(journalPath(dir, a), std::ios::binary);
    // An adapter without a journal is normal: nothing has been changed yet, so it stays as
    // described.
    if (!in) continue;
    std::string line;
    while (std::getline(in, line)) applyChange(&a, line);
    if (in.bad()) {
      *err = "cannot read " + journalPath(dir, a);
      return false;
    }
  }
  return true;
}

// The line must be a single journal line, so values in it have to go through escapeValue first; a
// raw line end would be replayed as two changes.
bool recordChange(Adapter* adapter, const std::string& dir, const std::string& line, std::string* err) {
  std::error_code ec;
  // The error code is not examined: if the directory is missing, opening the file fails and the
  // check after close reports it.
  std::filesystem::create_directories(dir, ec);
  std::ofstream out(journalPath(dir, *adapter), std::ios::binary | std::ios::app);
  out << line << '\n';
  // Closing flushes the buffer, so a write error such as a full disk shows up before the stream is
  // tested.
  out.close();
  if (!out) {
    *err = "cannot write " + journalPath(dir, *adapter);
    return false;
  }
  // Done only after the write succeeded, so a failed write leaves the adapter in memory unchanged.
  applyChange(adapter, line);
  return true;
}

Adapter* findAdapter(Machine* machine, const std::string& mac) {
  for (Adapter& a : machine->adapters) {
    // The lengths are compared first because strncasecmp looks only at mac.size() characters, and
    // a shortened address would otherwise match. The pointer refers into machine->adapters and is
    // lost if that vector grows.
    if (a.mac.size() == mac.size() && strncasecmp(a.mac.c_str(), mac.c_str(), mac.size()) == 0) return &a;
  }
  return nullptr;
}

// Options are matched whole and by case. Both iSCSI options lead to the same row type, so the
// mapping cannot be reversed.
std::string imageTypeOfOption(const std::string& option) {
  static const std::pair<const char*, const char*> kRows[] = {
      {"bc", "BC1"},  {"mfw1", "MFW1"}, {"ipmi", "IPMI"}, {"mba", "MBA"},         {"l2t", "L2T"},
      {"ump", "UMP"}, {"ncsi", "NCSI"}, {"ib", "ISCSI"},  {"ib_ipv4n6", "ISCSI"},
  };
  for (const auto& row : kRows) {
    if (option == row.first) return row.second;
  }
  return std::string();
}

std::string defaultDescription(const std::string& type) {
  static const std::pair<const char*, const char*> kRows[] = {
      {"BC1", "bootcode"},
      {"MFW1", "management firmware"},
      {"IPMI", "ipmi firmware"},
      {"UMP", "ump firmware"},
      {"MBA", "PCI30 MBA"},
      {"NCSI", "ncsi firmware"},
      {"ISCSI", "iSCSI boot"},
      {"EFI", "uefi boot driver"},
      {"FCODE", "fcode boot image"},
      {"L2T", "l2 traffic firmware"},
      {"isb_cfg", "iscsi boot configuration"},
      {"isb_cfg2", "iscsi boot configuration 2"},
  };
  for (const auto& row : kRows) {
    if (type == row.first) return row.second;
  }
  // Covers types that extend the name in the table: "NCSI2" matches no row above but still gets
  // "ncsi firmware". Any other type gets plain "image", so the result is not empty.
  if (type.rfind("NCSI", 0) == 0) return "ncsi firmware";
  return "image";
}

}  // namespace sim
