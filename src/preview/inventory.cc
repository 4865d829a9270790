// Reading version reports' results files into host inventories.
#include "preview/inventory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "base/safe_file_io.h"
#include "nicflash/log_files.h"
#include "nicflash/results_words.h"
#include "preview/fail.h"
#include "results/json_picker.h"
#include "results/results_record.h"

namespace preview {
namespace {

using results::Value;
namespace fs = std::filesystem;

// Turns the command line's paths into hosts, each with the adapters of its newest version report
// or with the reason it has none. collectHosts handles a file itself and hands a directory to
// scanDirectory, which groups the files by host for newestReport. Both ways end in
// readVersionReport, which reads a regular file of bounded size, has parseVersionReport check it
// and then notes its path. A bad report costs only its own host, while an argument that cannot be
// read or a host named twice ends the whole collection.
constexpr const char* kVersionReportMode = "version-report";
// Fetched layouts nest the remote path under the host's directory; no deeper.
constexpr int kMaxSearchDepth = 8;
constexpr const char* kHiddenHostDirectory = "its directory name starts with '.'";

// The listing's limits: a device ID of at most 9 characters, a MAC of at most 14.
constexpr size_t kMaxDeviceId = 9;
constexpr size_t kMaxMac = 14;
// Bounds firmware versions only; a driver version may be longer and may hold spaces.
constexpr size_t kMaxVersion = 64;

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A word of printable characters, as a listing column or a version can be.
bool isWord(const std::string& text, size_t maxLength) {
  if (text.empty() || text.size() > maxLength) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c != '\x7f'; });
}

// Takes 1 to 14 hex digits without separators. A MAC of zeros alone is refused, as it would
// identify no adapter.
bool isMac(const std::string& text) {
  return !text.empty() && text.size() <= kMaxMac && std::all_of(text.begin(), text.end(), isHex) &&
         text.find_first_not_of('0') != std::string::npos;
}

// The cast matters: isalnum is undefined for a negative char, which a byte above 0x7f can be.
bool isDeviceId(const std::string& text) {
  return isWord(text, kMaxDeviceId) && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c));
         });
}

// Reads an ID given as text, so "00ff" gives 255. At most 8 digits fit 32 bits, and with the
// digits checked first stoul can neither throw nor meet a sign or a "0x" prefix.
bool hexNumber(const Value& value, uint32_t* out) {
  const std::string* text = results::textOf(value);
  if (text == nullptr || text->empty() || text->size() > 8 || !std::all_of(text->begin(), text->end(), isHex))
    return false;
  *out = static_cast<uint32_t>(std::stoul(*text, nullptr, 16));
  return true;
}

// The parser may deliver a whole number as signed or unsigned, so both are taken. Negative numbers
// are refused, and so is anything above 32 bits: 4294967295 passes, 4294967296 does not.
bool number(const Value& value, uint32_t* out) {
  uint64_t n = 0;
  if (value.type == Value::Type::kUnsigned) {
    n = value.unsignedNumber;
  } else if (value.type == Value::Type::kInteger && value.integer >= 0) {
    n = static_cast<uint64_t>(value.integer);
  } else {
    return false;
  }
  if (n > 0xFFFFFFFFu) return false;
  *out = static_cast<uint32_t>(n);
  return true;
}

bool absentOrNull(const Value& value) {
  return value.type == Value::Type::kAbsent || value.type == Value::Type::kNull;
}

// An optional text: absent or null gives none; anything but a text is an error.
bool optionalText(const Value& value, std::optional<std::string>* out) {
  if (absentOrNull(value)) return true;
  if (results::textOf(value) == nullptr) return false;
  *out = value.text;
  return true;
}

// The two tables pair each parsed member with the field it fills: IDs must be hex texts, positions
// must be numbers. A failure can leave pci half filled, so callers must drop it then.
bool parsePci(const Value& value, const results::Pci& members, PciIdentity* pci) {
  if (value.type != Value::Type::kObject) return false;
  const std::pair<const Value*, uint32_t PciIdentity::*> hex[] = {
      {&members.vendor, &PciIdentity::vendor},
      {&members.device, &PciIdentity::device},
      {&members.subsystemVendor, &PciIdentity::subsystemVendor},
      {&members.subsystem, &PciIdentity::subsystem},
  };
  const std::pair<const Value*, uint32_t PciIdentity::*> numbers[] = {
      {&members.bus, &PciIdentity::bus},
      {&members.deviceNumber, &PciIdentity::deviceNumber},
      {&members.function, &PciIdentity::function},
  };
  for (const auto& [v, field] : hex) {
    if (!hexNumber(*v, &(pci->*field))) return false;
  }
  for (const auto& [v, field] : numbers) {
    if (!number(*v, &(pci->*field))) return false;
  }
  return true;
}

// Stops at the first fault and leaves in why a phrase without a subject, such as "is not an
// object"; parseVersionReport puts "adapter 3" or the like before it. The adapter may be partly
// filled on failure.
bool parseAdapter(const results::Adapter& value, InventoryAdapter* a, std::string* why) {
  if (value.type != Value::Type::kObject) return failWith(why, "is not an object");
  const std::string* mac = results::textOf(value.mac);
  if (mac == nullptr || !isMac(*mac))
    return failWith(why, "has no MAC address the listing could show (\"mac\")");
  a->mac = *mac;
  const std::string* did = results::textOf(value.deviceId);
  if (did == nullptr || !isDeviceId(*did))
    return failWith(why, "has no device ID the listing could show (\"device_id\")");
  a->deviceId = *did;
  if (!optionalText(value.model, &a->model)) return failWith(why, "has a \"model\" that is not a text");
  if (!optionalText(value.driverVersion, &a->driverVersion))
    return failWith(why, "has a \"driver_version\" that is not a text");
  // No driver version at all means the adapter is down, so an empty text must not pass for one. A
  // NUL byte is refused too.
  if (a->driverVersion && (a->driverVersion->empty() || a->driverVersion->find('\0') != std::string::npos))
    return failWith(why, "has an empty \"driver_version\"");
  if (!absentOrNull(value.pci)) {
    // Parsed into a local first, so that a->pci is set only when all seven values are good.
    PciIdentity identity;
    if (!parsePci(value.pci, value.pciMembers, &identity))
      return failWith(
          why, "has a \"pci\" object without four hexadecimal IDs and bus, device and function numbers");
    a->pci = identity;
  }
  if (!absentOrNull(value.firmware)) {
    if (value.firmware.type != Value::Type::kObject)
      return failWith(why, "has a \"firmware\" that is not an object");
    // Ordered by key, whatever the file's order.
    results::Members versions = value.firmwareVersions;
    std::sort(versions.begin(), versions.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    // Each version must be one word, because the machine description writes it unescaped into a
    // line of its own, where a space or line break would change the meaning.
    for (const auto& [key, version] : versions) {
      const std::string* text = results::textOf(version);
      if (text == nullptr || !isWord(*text, kMaxVersion))
        return failWith(why, "has a firmware version \"" + key + "\" that is not one word");
      a->firmware.emplace_back(key, *text);
    }
  }
  return true;
}

// Leaves text untouched on failure. The messages already name the path, so callers need not add
// it.
bool readText(const std::string& path, std::string* text, std::string* err) {
  // A host's report may be a link (a copied log directory keeps korvfwup-last.json as
  // one), but never a FIFO or device that would hold the preview up.
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.isOpen()) return failWith(err, "cannot read " + path + ": " + std::strerror(errno));
  // Checks the opened descriptor rather than the path, so the file judged is the very one read
  // below, even if the path is replaced meanwhile.
  struct stat st {};
  if (fstat(file.fd, &st) != 0) return failWith(err, "cannot read " + path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return failWith(err, "cannot read " + path + ": not a regular file");
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxResultsBytes)
    return failWith(err, path + ": too large for a results file");
  // Read up to the bound only, also when the file grew since its size was taken.
  std::string read;
  char chunk[1 << 16];
  for (;;) {
    ssize_t n = ::read(file.fd, chunk, sizeof chunk);
    // A signal that interrupts the read is no failure; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failWith(err, "cannot read " + path + ": " + std::strerror(errno));
    if (n == 0) break;
    read.append(chunk, static_cast<size_t>(n));
    // Checked after each chunk, so at most one chunk of 64 KiB is held beyond the limit.
    if (read.size() > kMaxResultsBytes) return failWith(err, path + ": too large for a results file");
  }
  *text = std::move(read);
  return true;
}

bool isResultsName(const fs::path& path) { return path.extension() == ".json"; }

// The host a results file stands for when it is named on its own.
std::string hostOfFile(const fs::path& path) {
  std::string stem = path.stem().string();
  // Only names that begin with the tool's own stem go on to the directory: web1.json is host web1,
  // but web1/korvfwup-last.json is host web1 through its directory.
  if (stem.rfind(logfiles::kStem, 0) != 0) return stem;
  std::error_code ec;
  // Made absolute first, since a bare file name has no parent to take the host from. For a file
  // directly in the root the directory name is empty and the file's stem serves instead.
  fs::path dir = fs::absolute(path, ec).parent_path();
  std::string name = dir.filename().string();
  return name.empty() ? stem : name;
}

bool isHidden(const fs::path& path) { return path.filename().string().rfind('.', 0) == 0; }

// A directory's entries by name, hidden ones too.
std::vector<fs::path> allEntries(const fs::path& dir) {
  std::error_code ec;
  std::vector<fs::path> entries;
  // An error ends the loop without a report, so a directory that cannot be opened looks like an
  // empty one. The sort below makes the result independent of the file system's order.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A directory's entries by name, hidden ones left out (what a fetch keeps aside).
std::vector<fs::path> visibleEntries(const fs::path& dir) {
  std::vector<fs::path> entries = allEntries(dir);
  entries.erase(std::remove_if(entries.begin(), entries.end(), isHidden), entries.end());
  return entries;
}

// Called with depth 1 for the host's own directory, so with a limit of 8 it reaches seven levels
// of subdirectories below it.
void searchResults(const fs::path& dir, int depth, std::vector<fs::path>* files) {
  for (const fs::path& entry : visibleEntries(dir)) {
    std::error_code statError;
    // Looks at the entry itself, so linked directories are not entered and a link cycle cannot
    // trap the search. The check for files follows links, so a linked report is still found.
    fs::file_status own = fs::symlink_status(entry, statError);
    if (fs::is_directory(own)) {
      if (depth < kMaxSearchDepth) searchResults(entry, depth + 1, files);
    } else if (isResultsName(entry) && fs::is_regular_file(fs::status(entry, statError))) {
      files->push_back(entry);
    }
  }
}

// The host's newest version report among its files, or why there is none.
HostSource newestReport(const std::string& host, const std::vector<fs::path>& files, const fs::path& where) {
  HostSource source;
  source.host = host;
  std::string lastError;
  bool found = false;
  for (const fs::path& file : files) {
    HostInventory inventory;
    std::string err;
    if (!readVersionReport(file.string(), &inventory, &err)) {
      // Kept only for the case that no file qualifies; once one report is read, the faults of the
      // others go untold.
      lastError = err;
      continue;
    }
    // The times are compared as text, so an empty one loses to any other. On a tie the file later
    // in the search order wins.
    if (!found || inventory.finished >= source.inventory.finished) source.inventory = inventory;
    found = true;
  }
  if (found) {
    // The report's reader does not set the host, so the name found from the path is filled in
    // here.
    source.inventory.host = host;
    return source;
  }
  std::string why =
      lastError.empty() ? "no results file of a version report in " + where.string() : lastError;
  source.error = "no version report (" + why + ")";
  return source;
}

// A directory argument: subdirectories are hosts; results files in it stand for themselves.
std::vector<HostSource> scanDirectory(const fs::path& dir) {
  std::map<std::string, std::vector<fs::path>> byHost;
  std::map<std::string, fs::path> where;
  std::vector<HostSource> hidden;
  // Hidden entries are included here so that a hidden directory can be reported; hidden plain
  // files are passed over.
  for (const fs::path& entry : allEntries(dir)) {
    std::error_code statError;
    fs::file_status status = fs::status(entry, statError);
    if (isHidden(entry)) {
      // Never left out of the count unsaid: the operator may have named a host so.
      if (fs::is_directory(status)) hidden.push_back({entry.filename().string(), {}, kHiddenHostDirectory});
    } else if (fs::is_directory(status)) {
      std::string host = entry.filename().string();
      // Creates the host's entry even if the search finds nothing, so a directory without reports
      // becomes a host with an error instead of vanishing.
      std::vector<fs::path>& files = byHost[host];
      searchResults(entry, 1, &files);
      where.emplace(host, entry);
    } else if (isResultsName(entry) && fs::is_regular_file(status)) {
      // Shares the map with the subdirectories: web1.json next to a directory web1 adds to the
      // same host, and the newest report of both is used.
      std::string host = hostOfFile(entry);
      byHost[host].push_back(entry);
      where.emplace(host, dir);
    }
  }
  std::vector<HostSource> hosts;
  for (const auto& [host, files] : byHost) hosts.push_back(newestReport(host, files, where[host]));
  // Hidden hosts join after the map was walked, so the whole list is sorted again by name.
  hosts.insert(hosts.end(), hidden.begin(), hidden.end());
  std::sort(hosts.begin(), hosts.end(),
            [](const HostSource& a, const HostSource& b) { return a.host < b.host; });
  return hosts;
}

}  // namespace

bool parseVersionReport(const std::string& text, HostInventory* inventory, std::string* err) {
  // Every adapter is judged as it comes, but the first that cannot stand for one is told
  // only after the top object's faults, whatever the file's order.
  std::vector<InventoryAdapter> adapters;
  std::string adapterFault;
  const results::AdapterSink sink = [&](results::Adapter&& adapter, std::string*) {
    // After the first fault later adapters are skipped, but parsing goes on, since the checks of
    // the top object still have to come first.
    if (!adapterFault.empty()) return true;
    InventoryAdapter a;
    std::string why;
    if (parseAdapter(adapter, &a, &why)) {
      adapters.push_back(std::move(a));
    } else {
      // Counts from 1: with two good adapters before it, the faulty one is called "adapter 3".
      adapterFault = "adapter " + std::to_string(adapters.size() + 1) + " " + why;
    }
    return true;
  };
  results::Record doc;
  std::string why;
  if (!results::parseResults(text, sink, &doc, &why))
    return failWith(err, why == results::kNotJsonReason ? "not a JSON object" : why);
  if (doc.type != Value::Type::kObject) return failWith(err, "not a JSON object");
  const std::string* schema = results::textOf(doc.schema);
  if (schema == nullptr || *schema != kResultsSchema)
    return failWith(
        err, std::string("not a nicflash results file (\"schema\" is not \"") + kResultsSchema + "\")");
  const std::string* mode = results::textOf(doc.mode);
  if (mode == nullptr) return failWith(err, "no \"mode\"");
  // Other runs write the same schema, so the mode is what tells a version report from them.
  if (*mode != kVersionReportMode)
    return failWith(err, "the results of a run of mode " + *mode + ", not of a version report (-v)");
  const std::string* outcome = results::textOf(doc.outcome);
  if (outcome == nullptr) return failWith(err, "no \"outcome\"");
  inventory->outcome = *outcome;
  const std::string* finished = results::textOf(doc.finished);
  // A missing finish time is no fault; it is kept as empty text and ranks the report as oldest.
  inventory->finished = finished != nullptr ? *finished : "";
  if (doc.adapters.type != Value::Type::kArray) return failWith(err, "no \"adapters\" list");
  inventory->adapters = std::move(adapters);
  // By now the inventory holds the outcome, the finish time and the adapters before the fault, so
  // a caller must go by the return value, not by what was filled.
  if (!adapterFault.empty()) return failWith(err, adapterFault);
  return true;
}

bool readVersionReport(const std::string& path, HostInventory* inventory, std::string* err) {
  std::string text;
  if (!readText(path, &text, err)) return false;
  // Parse faults do not name the file, so the path is added here; those of readText already do.
  if (!parseVersionReport(text, inventory, err)) return failWith(err, path + ": " + *err);
  std::error_code ec;
  fs::path full = fs::absolute(path, ec);
  // Normalized by its text alone, without resolving links. If no absolute path can be made, the
  // path is kept as given.
  inventory->resultsFile = (ec ? fs::path(path) : full).lexically_normal().string();
  return true;
}

// On failure hosts may already hold those of earlier arguments.
bool collectHosts(const std::vector<std::string>& arguments, std::vector<HostSource>* hosts,
                  std::string* err) {
  std::map<std::string, std::string> seen;  // host -> argument that named it
  for (const std::string& argument : arguments) {
    std::error_code ec;
    fs::file_status status = fs::status(argument, ec);
    if (ec) return failWith(err, "cannot read " + argument + ": " + ec.message());
    std::vector<HostSource> found;
    if (fs::is_directory(status)) {
      found = scanDirectory(argument);
      if (found.empty()) return failWith(err, argument + " holds no host directory and no results file");
    } else {
      HostSource source;
      source.host = hostOfFile(argument);
      std::string why;
      // A named file that is no version report does not fail the call; its host is kept with the
      // reason.
      if (readVersionReport(argument, &source.inventory, &why)) {
        source.inventory.host = source.host;
      } else {
        source.error = "no version report (" + why + ")";
      }
      found.push_back(source);
    }
    for (HostSource& source : found) {
      // Names are compared across all arguments: web1.json and a directory holding web1 clash. If
      // the same argument was given twice, the message names it once.
      auto [it, fresh] = seen.emplace(source.host, argument);
      if (!fresh) {
        return failWith(err, "host " + source.host + " is given twice (" + it->second +
                                 (it->second == argument ? "" : " and " + argument) + ")");
      }
      hosts->push_back(std::move(source));
    }
  }
  return true;
}

}  // namespace preview
