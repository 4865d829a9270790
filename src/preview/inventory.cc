// Reading version reports' results files into host inventories.
#include "preview/inventory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "nicflash/log_files.h"
#include "nicflash/results_words.h"
#include "preview/fail.h"

namespace preview {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kVersionReportMode = "version-report";
// Fetched layouts nest the remote path under the host's directory; no deeper.
constexpr int kMaxSearchDepth = 8;
constexpr const char* kHiddenHostDirectory = "its directory name starts with '.'";

// The listing's limits: a device ID of at most 9 characters, a MAC of at most 14.
constexpr size_t kMaxDeviceId = 9;
constexpr size_t kMaxMac = 14;
constexpr size_t kMaxVersion = 64;

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A word of printable characters, as a listing column or a version can be.
bool isWord(const std::string& text, size_t maxLength) {
  if (text.empty() || text.size() > maxLength) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c != '\x7f'; });
}

bool isMac(const std::string& text) {
  return !text.empty() && text.size() <= kMaxMac && std::all_of(text.begin(), text.end(), isHex) &&
         text.find_first_not_of('0') != std::string::npos;
}

bool isDeviceId(const std::string& text) {
  return isWord(text, kMaxDeviceId) && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c));
         });
}

bool hexNumber(const json& value, uint32_t* out) {
  if (!value.is_string()) return false;
  const std::string& text = value.get_ref<const std::string&>();
  if (text.empty() || text.size() > 8 || !std::all_of(text.begin(), text.end(), isHex)) return false;
  *out = static_cast<uint32_t>(std::stoul(text, nullptr, 16));
  return true;
}

bool number(const json& value, uint32_t* out) {
  if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<int64_t>() >= 0)) return false;
  uint64_t n = value.get<uint64_t>();
  if (n > 0xFFFFFFFFu) return false;
  *out = static_cast<uint32_t>(n);
  return true;
}

const json* member(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// An optional text: absent or null gives none; anything but a text is an error.
bool optionalText(const json& object, const char* key, std::optional<std::string>* out) {
  const json* value = member(object, key);
  if (value == nullptr || value->is_null()) return true;
  if (!value->is_string()) return false;
  *out = value->get<std::string>();
  return true;
}

bool parsePci(const json& value, PciIdentity* pci) {
  if (!value.is_object()) return false;
  static const std::pair<const char*, uint32_t PciIdentity::*> kHex[] = {
      {kKeyPciVendor, &PciIdentity::vendor},
      {kKeyPciDevice, &PciIdentity::device},
      {kKeyPciSubsystemVendor, &PciIdentity::subsystemVendor},
      {kKeyPciSubsystem, &PciIdentity::subsystem},
  };
  static const std::pair<const char*, uint32_t PciIdentity::*> kNumbers[] = {
      {kKeyPciBus, &PciIdentity::bus},
      {kKeyPciDeviceNumber, &PciIdentity::deviceNumber},
      {kKeyPciFunction, &PciIdentity::function},
  };
  for (const auto& [key, field] : kHex) {
    const json* v = member(value, key);
    if (v == nullptr || !hexNumber(*v, &(pci->*field))) return false;
  }
  for (const auto& [key, field] : kNumbers) {
    const json* v = member(value, key);
    if (v == nullptr || !number(*v, &(pci->*field))) return false;
  }
  return true;
}

bool parseAdapter(const json& value, InventoryAdapter* a, std::string* why) {
  if (!value.is_object()) return failWith(why, "is not an object");
  const json* mac = member(value, kKeyMac);
  if (mac == nullptr || !mac->is_string() || !isMac(mac->get<std::string>()))
    return failWith(why, "has no MAC address the listing could show (\"mac\")");
  a->mac = mac->get<std::string>();
  const json* did = member(value, kKeyDeviceId);
  if (did == nullptr || !did->is_string() || !isDeviceId(did->get<std::string>()))
    return failWith(why, "has no device ID the listing could show (\"device_id\")");
  a->deviceId = did->get<std::string>();
  if (!optionalText(value, kKeyModel, &a->model)) return failWith(why, "has a \"model\" that is not a text");
  if (!optionalText(value, kKeyDriverVersion, &a->driverVersion))
    return failWith(why, "has a \"driver_version\" that is not a text");
  if (a->driverVersion && (a->driverVersion->empty() || a->driverVersion->find('\0') != std::string::npos))
    return failWith(why, "has an empty \"driver_version\"");
  const json* pci = member(value, kKeyPci);
  if (pci != nullptr && !pci->is_null()) {
    PciIdentity identity;
    if (!parsePci(*pci, &identity))
      return failWith(
          why, "has a \"pci\" object without four hexadecimal IDs and bus, device and function numbers");
    a->pci = identity;
  }
  const json* firmware = member(value, kKeyFirmware);
  if (firmware != nullptr && !firmware->is_null()) {
    if (!firmware->is_object()) return failWith(why, "has a \"firmware\" that is not an object");
    for (const auto& [key, version] : firmware->items()) {
      if (!version.is_string() || !isWord(version.get<std::string>(), kMaxVersion))
        return failWith(why, "has a firmware version \"" + key + "\" that is not one word");
      a->firmware.emplace_back(key, version.get<std::string>());
    }
  }
  return true;
}

bool readText(const std::string& path, std::string* text, std::string* err) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(path, ec);
  if (!ec && size > kMaxResultsBytes) return failWith(err, path + ": too large for a results file");
  std::ifstream in(path, std::ios::binary);
  if (!in) return failWith(err, "cannot read " + path + ": " + std::strerror(errno));
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return failWith(err, "cannot read " + path + ": " + std::strerror(errno));
  *text = out.str();
  return true;
}

bool isResultsName(const fs::path& path) { return path.extension() == ".json"; }

// The host a results file stands for when it is named on its own.
std::string hostOfFile(const fs::path& path) {
  std::string stem = path.stem().string();
  if (stem.rfind(logfiles::kStem, 0) != 0) return stem;
  std::error_code ec;
  fs::path dir = fs::absolute(path, ec).parent_path();
  std::string name = dir.filename().string();
  return name.empty() ? stem : name;
}

bool isHidden(const fs::path& path) { return path.filename().string().rfind('.', 0) == 0; }

// A directory's entries by name, hidden ones too.
std::vector<fs::path> allEntries(const fs::path& dir) {
  std::error_code ec;
  std::vector<fs::path> entries;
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

void searchResults(const fs::path& dir, int depth, std::vector<fs::path>* files) {
  for (const fs::path& entry : visibleEntries(dir)) {
    std::error_code statError;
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
      lastError = err;
      continue;
    }
    if (!found || inventory.finished >= source.inventory.finished) source.inventory = inventory;
    found = true;
  }
  if (found) {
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
  for (const fs::path& entry : allEntries(dir)) {
    std::error_code statError;
    fs::file_status status = fs::status(entry, statError);
    if (isHidden(entry)) {
      // Never left out of the count unsaid: the operator may have named a host so.
      if (fs::is_directory(status)) hidden.push_back({entry.filename().string(), {}, kHiddenHostDirectory});
    } else if (fs::is_directory(status)) {
      std::string host = entry.filename().string();
      std::vector<fs::path>& files = byHost[host];
      searchResults(entry, 1, &files);
      where.emplace(host, entry);
    } else if (isResultsName(entry) && fs::is_regular_file(status)) {
      std::string host = hostOfFile(entry);
      byHost[host].push_back(entry);
      where.emplace(host, dir);
    }
  }
  std::vector<HostSource> hosts;
  for (const auto& [host, files] : byHost) hosts.push_back(newestReport(host, files, where[host]));
  hosts.insert(hosts.end(), hidden.begin(), hidden.end());
  std::sort(hosts.begin(), hosts.end(),
            [](const HostSource& a, const HostSource& b) { return a.host < b.host; });
  return hosts;
}

}  // namespace

bool parseVersionReport(const std::string& text, HostInventory* inventory, std::string* err) {
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return failWith(err, "not a JSON object");
  const json* schema = member(doc, kKeySchema);
  if (schema == nullptr || *schema != kResultsSchema)
    return failWith(
        err, std::string("not a nicflash results file (\"schema\" is not \"") + kResultsSchema + "\")");
  const json* mode = member(doc, kKeyMode);
  if (mode == nullptr || !mode->is_string()) return failWith(err, "no \"mode\"");
  if (*mode != kVersionReportMode)
    return failWith(
        err, "the results of a run of mode " + mode->get<std::string>() + ", not of a version report (-v)");
  const json* outcome = member(doc, kKeyOutcome);
  if (outcome == nullptr || !outcome->is_string()) return failWith(err, "no \"outcome\"");
  inventory->outcome = outcome->get<std::string>();
  const json* finished = member(doc, kKeyFinished);
  inventory->finished = finished != nullptr && finished->is_string() ? finished->get<std::string>() : "";
  const json* adapters = member(doc, kKeyAdapters);
  if (adapters == nullptr || !adapters->is_array()) return failWith(err, "no \"adapters\" list");
  inventory->adapters.clear();
  for (size_t i = 0; i < adapters->size(); ++i) {
    InventoryAdapter a;
    std::string why;
    if (!parseAdapter((*adapters)[i], &a, &why))
      return failWith(err, "adapter " + std::to_string(i + 1) + " " + why);
    inventory->adapters.push_back(a);
  }
  return true;
}

bool readVersionReport(const std::string& path, HostInventory* inventory, std::string* err) {
  std::string text;
  if (!readText(path, &text, err)) return false;
  if (!parseVersionReport(text, inventory, err)) return failWith(err, path + ": " + *err);
  std::error_code ec;
  fs::path full = fs::absolute(path, ec);
  inventory->resultsFile = (ec ? fs::path(path) : full).lexically_normal().string();
  return true;
}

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
      if (readVersionReport(argument, &source.inventory, &why)) {
        source.inventory.host = source.host;
      } else {
        source.error = "no version report (" + why + ")";
      }
      found.push_back(source);
    }
    for (HostSource& source : found) {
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
