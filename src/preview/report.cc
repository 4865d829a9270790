// Judging each host's simulated run and writing the preview's reports.
#include "preview/report.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "nicflash/adapter_ids.h"
#include "nicflash/package_files.h"

namespace preview {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr const char* kReportSchema = "nicflash.preview/1";
// The run's document must carry exactly this word, or readRunResults refuses it.
constexpr const char* kResultsSchema = "nicflash.results/1";

// Inventories of these version report outcomes list every adapter the host has.
constexpr const char* kCompleteOutcomes[] = {"success", "no-adapter"};

// The run's image results that mean the flash tool was given the file. The simulated
// tool answers 0; the others are listed so that a run of another kind reads the same.
constexpr const char* kOfferedResults[] = {"updated", "updated-reboot-needed", "not-needed"};

// Pairs an adapter state with its report words. A state without a row here is still shown, through
// the last line of stateText.
struct StateText {
  const char* state;
  const char* text;
};
constexpr StateText kStateTexts[] = {
    {"adapter-down", "not eligible: the adapter is down (no driver)"},
    {"downlevel-driver", "not eligible: downlevel driver"},
    {"firmware-too-old", "not eligible: firmware too far downlevel (needs the DOS tool)"},
    {"firmware-corrupted", "not eligible: firmware corrupted (no bootcode, no management firmware)"},
    {"skipped-same-bus", "skipped: its PCI bus is done through an earlier function"},
    {"not-reached", "not reached: the run stops before this adapter"},
};

// Pairs the statuses parseImage gives out with their report words; a new status there needs a row
// here, or the bare word is printed.
struct ImageText {
  const char* status;
  const char* text;
};
constexpr ImageText kImageTexts[] = {
    {"would-be-offered", "would be offered to the flash tool"},
    {"file-missing", "missing from the package"},
    {"skipped-by-marker", "skipped: the skip marker file is present"},
    {"refused", "refused by the simulated flash tool"},
};

// Null for a value that is no object and for an absent key. A key holding JSON null gives a valid
// pointer, so callers test is_null themselves. The pointer leads into the parsed document and must
// not outlive it.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A value of another type counts the same as an absent key, while an empty string is a value.
std::optional<std::string> textOf(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Only a JSON true counts; an absent key, 1 or "true" all read as false.
bool flag(const json& object, const char* key) {
  const json* value = member(object, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

// Keeps each file once, in the order first found, since several adapters of a host may need the
// same one.
void addMissing(HostPreview* host, const std::string& file) {
  if (std::find(host->missingFiles.begin(), host->missingFiles.end(), file) == host->missingFiles.end())
    host->missingFiles.push_back(file);
}

bool isOffered(const std::string& result) {
  return std::any_of(std::begin(kOfferedResults), std::end(kOfferedResults),
                     [&](const char* r) { return result == r; });
}

// Turns one image entry of the results into a status of the preview. It returns false with the
// reason in `why` when a required text is absent, and parseAdapter then gives up the whole
// adapter.
bool parseImage(const json& value, ImagePreview* image, std::string* why) {
  std::optional<std::string> type = textOf(value, "type"), file = textOf(value, "file"),
                             result = textOf(value, "result");
  // The comma expression stores the reason and then yields false as the return value; the other
  // readers below use the same form.
  if (!type || !file || !result) return *why = "an image without \"type\", \"file\" or \"result\"", false;
  image->type = *type;
  image->file = *file;
  image->forced = flag(value, "forced");
  // The exit code is optional: without an integer here it stays unset, and imageText leaves the
  // "(exit N)" part out.
  const json* code = member(value, "tool_exit_code");
  if (code != nullptr && code->is_number_integer()) image->toolExitCode = code->get<int>();
  if (isOffered(*result)) {
    image->status = "would-be-offered";
  } else if (*result == "file-missing" || *result == "skipped-by-marker") {
    image->status = *result;
  } else {
    // Every other result word ends here, also one unknown to this code, so a new word is never
    // reported as an offered file.
    image->status = "refused";
  }
  return true;
}

// Derives the adapter's state from how far its entry got: no update at all, a bus already done, or
// an eligibility word. Only the mac is required in every case; the eligibility is required once an
// update goes past the bus check.
bool parseAdapter(const json& value, AdapterPreview* a, std::string* why) {
  std::optional<std::string> mac = textOf(value, "mac");
  if (!mac) return *why = "an adapter without \"mac\"", false;
  a->mac = *mac;
  a->deviceId = textOf(value, "device_id").value_or("");
  a->model = textOf(value, "model");
  a->driverVersion = textOf(value, "driver_version");
  const json* pci = member(value, "pci");
  // Either sign is enough, a pci object or a driver version. stateText uses this to explain an
  // adapter that is down.
  a->libraryReported = (pci != nullptr && pci->is_object()) || a->driverVersion.has_value();
  const json* update = member(value, "update");
  a->stopsRun = flag(value, "ended_early");
  if (update == nullptr || update->is_null()) {
    // Without an update, an adapter that ended the run was itself reached, so it counts as
    // "eligible" with no images and addHostRows says the run would stop there. One that did not
    // end it was never taken up.
    a->state = a->stopsRun ? "eligible" : "not-reached";
    return true;
  }
  if (!update->is_object()) return *why = "an adapter whose \"update\" is not an object", false;
  // The flag can stand on the adapter or inside its update; one of them is enough.
  a->stopsRun = a->stopsRun || flag(*update, "ended_early");
  // This goes before the eligibility check because a skipped adapter is accepted without an
  // eligibility word.
  if (flag(*update, "skipped_same_bus")) {
    a->state = "skipped-same-bus";
    return true;
  }
  std::optional<std::string> eligibility = textOf(*update, "eligibility");
  if (!eligibility) return *why = "an adapter's update without \"eligibility\"", false;
  a->state = *eligibility;
  a->crcCheck = textOf(*update, "crc_check");
  const json* images = member(*update, "images");
  // An absent list leaves the adapter without images and is no error, but one unreadable entry in
  // a list fails the whole results file.
  if (images != nullptr && images->is_array()) {
    for (const json& entry : *images) {
      ImagePreview image;
      if (!parseImage(entry, &image, why)) return false;
      a->images.push_back(image);
    }
  }
  return true;
}

// Fills the host from the run's results document. It writes into `host` as it goes, so after a
// false return the host may be half filled and must be thrown away, as hostPreview does.
bool readRunResults(const std::string& text, HostPreview* host, std::string* why) {
  // With exceptions turned off by the last argument, broken text comes back as a discarded value,
  // which the next line tests.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return *why = "not a JSON object", false;
  // An absent schema is an empty optional, which differs from any text, so it is refused like a
  // wrong one.
  if (textOf(doc, "schema") != kResultsSchema) return *why = std::string("no \"schema\" ") + kResultsSchema, false;
  const json* status = member(doc, "exit_status");
  if (status == nullptr || !status->is_number_integer()) return *why = "no \"exit_status\"", false;
  host->runExitStatus = status->get<int>();
  host->runOutcome = textOf(doc, "outcome").value_or("");
  const json* adapters = member(doc, "adapters");
  if (adapters == nullptr || !adapters->is_array()) return *why = "no \"adapters\" list", false;
  bool readBuildVersion = false;
  for (const json& entry : *adapters) {
    AdapterPreview a;
    if (!parseAdapter(entry, &a, why)) return false;
    for (const ImagePreview& image : a.images) {
      // Files are gathered per host here, which is what later turns its status into
      // "missing-files".
      if (image.status == "file-missing") addMissing(host, image.file);
    }
    // Every adapter the sequence takes up has the build version read first.
    if (a.state != "not-reached" && a.state != "skipped-same-bus") readBuildVersion = true;
    host->adapters.push_back(a);
  }
  const json* buildVersion = member(doc, "build_version");
  // A null build version counts only when some adapter was taken up. If the host has no adapter,
  // or all were skipped or not reached, the run may never have looked for the file. The check
  // waits until all adapters are read because any of them can settle this.
  if (readBuildVersion && (buildVersion == nullptr || buildVersion->is_null())) {
    addMissing(host, kBuildVersionFile);
    host->writesNothing = true;
    for (AdapterPreview& a : host->adapters) {
      // The adapter the run stopped at gets no image written, so its images must not appear in
      // either report. The others keep theirs.
      if (a.stopsRun) a.images.clear();
    }
  }
  return true;
}

// The last line of a text that has one; what a failing program said last.
std::string lastLine(const std::string& text) {
  // Newlines at the end are passed over first, so a text that ends in one does not give an empty
  // last line.
  size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  size_t start = text.rfind('\n', end);
  // For "a\nb\n" the end is 2 and the newline before it is at 1, so the start is 2 and the length
  // 1, which gives "b". Without an earlier newline the start is 0.
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// Console text from outside data: control bytes would move the cursor or end lines.
std::string printable(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be negative
    // and fall below 0x20. Each byte is replaced by one byte, so the length stays the same.
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = '?';
  }
  return out;
}

// Looks the state up in the table and adds what the adapter itself tells: its driver version
// beside the minimum, or that the library does not know it.
std::string stateText(const AdapterPreview& a) {
  for (const StateText& row : kStateTexts) {
    if (a.state != row.state) continue;
    std::string text = row.text;
    if (a.state == "downlevel-driver" && a.driverVersion)
      text += " " + *a.driverVersion + " (minimum " + kAdapterIds.ptr_minimum_driver_level + ")";
    if (a.state == "adapter-down" && !a.libraryReported) text += "; the management library does not report it";
    return text;
  }
  // Eligibility words are taken over from the results unchecked, so one without a row is shown as
  // it stands.
  return "not eligible: " + a.state;
}

// Starts from the bare status, so a status without a row still gives a text. The forced note goes
// only with offered files and the exit code only with refused ones.
std::string imageText(const ImagePreview& image) {
  std::string text = image.status;
  for (const ImageText& row : kImageTexts) {
    if (image.status == row.status) text = row.text;
  }
  if (image.status == "would-be-offered" && image.forced) text += ", forced (-F)";
  if (image.status == "refused" && image.toolExitCode) text += " (exit " + std::to_string(*image.toolExitCode) + ")";
  return text;
}


using Row = std::vector<std::string>;

bool lacks(const HostPreview& host, const char* file) {
  return std::find(host.missingFiles.begin(), host.missingFiles.end(), file) != host.missingFiles.end();
}

// Adds the table rows of one preview, five cells each to match the header row in consoleReport.
// The checks run from the whole host down to single images, and the first that fits an adapter
// decides its row.
void addHostRows(const HostPreview& host, std::vector<Row>* rows) {
  std::string label = hostLabel(host.host, host.variant);
  if (!host.error.empty()) {
    rows->push_back({label, "-", "-", "-", "not previewed: " + printable(host.error)});
    return;
  }
  if (host.adapters.empty()) {
    // hostPreview records the tool as missing only for a host without adapters, so this is where
    // that finding is shown.
    if (lacks(host, kToolName)) {
      rows->push_back({label, "-", "-", kToolName, "missing from the package: the run would find no adapter"});
    } else {
      rows->push_back({label, "-", "-", "-", "no adapter: the run would find none"});
    }
  }
  for (const AdapterPreview& a : host.adapters) {
    std::string mac = printable(a.mac);
    // This must come before the checks below: readRunResults has cleared this adapter's images,
    // and the general "would stop here" row would hide that the build version is the cause.
    if (a.stopsRun && host.writesNothing) {
      rows->push_back({label, mac, "-", kBuildVersionFile,
                       "missing or unreadable: the run would stop here and write no image"});
      continue;
    }
    if (a.state != "eligible") {
      rows->push_back({label, mac, "-", "-", stateText(a)});
      continue;
    }
    // An adapter that stops the run but has images goes on to the loop below, so what happened to
    // them is still listed.
    if (a.stopsRun && a.images.empty()) {
      rows->push_back({label, mac, "-", "-", "the run would stop here"});
      continue;
    }
    // The loop below adds nothing for an empty list, and without this row the adapter would vanish
    // from the table.
    if (a.images.empty()) rows->push_back({label, mac, "-", "-", "eligible; carries no image the run writes"});
    for (const ImagePreview& image : a.images)
      rows->push_back({label, mac, printable(image.type), printable(image.file), imageText(image)});
  }
}

// Needs at least one row, and no row may be longer than the first, whose size fixes the number of
// columns. The header row put in first by consoleReport meets both.
std::string formatTable(const std::vector<Row>& rows) {
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const Row& row : rows) {
    // Widths count bytes, not the columns a terminal shows.
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string out;
  for (const Row& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Each cell but the last is padded to its column's width plus a gap of two: "HOST" in a
      // column 8 wide gets 6 spaces. The last cell gets none, so lines have no trailing blanks.
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    out += line + "\n";
  }
  return out;
}

// The hosts by name with the worst status of their previews.
std::map<std::string, std::string> statusByHost(const std::vector<HostPreview>& hosts) {
  // From best to worst; a status's index is its rank. These must stay the words hostStatus
  // returns.
  static const char* const kOrder[] = {"ready", "would-fail", "missing-files", "error"};
  auto rank = [](const std::string& s) {
    for (size_t i = 0; i < std::size(kOrder); ++i) {
      if (s == kOrder[i]) return i;
    }
    // A word that is not in the list ranks above all of them and so counts as the worst.
    return std::size(kOrder);
  };
  std::map<std::string, std::string> worst;
  for (const HostPreview& h : hosts) {
    std::string status = hostStatus(h);
    // The emplace leaves a known host alone, and then the worse status wins. A host that is
    // "ready" if copper (0) and "missing-files" if SerDes (2) ends as "missing-files".
    auto [it, fresh] = worst.emplace(h.host, status);
    if (!fresh && rank(status) > rank(it->second)) it->second = status;
  }
  return worst;
}

// Missing files with the hosts that need them, in the order first found.
std::vector<std::pair<std::string, std::vector<std::string>>> missingByFile(const std::vector<HostPreview>& hosts) {
  std::vector<std::pair<std::string, std::vector<std::string>>> files;
  for (const HostPreview& h : hosts) {
    for (const std::string& file : h.missingFiles) {
      auto it = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == file; });
      // The insert may move the whole vector, so the iterator is taken from its result.
      if (it == files.end()) it = files.insert(files.end(), {file, {}});
      // Two variants of one host can lack the same file; the host is named once.
      if (std::find(it->second.begin(), it->second.end(), h.host) == it->second.end()) it->second.push_back(h.host);
    }
  }
  return files;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + printable(item);
  return out;
}

std::string hostLine(const HostPreview& h) {
  std::string line = "  " + hostLabel(h.host, h.variant) + ": ";
  // A preview with an error has no exit status worth showing; the reason itself stands in the
  // table.
  if (!h.error.empty()) return line + "not previewed\n";
  line += "the run would end with exit status " + std::to_string(h.runExitStatus);
  if (!h.runOutcome.empty()) line += " (" + printable(h.runOutcome) + ")";
  if (h.writesNothing) line += " without writing any image";
  if (!h.missingFiles.empty()) line += "; the package lacks " + joined(h.missingFiles);
  return line + "\n";
}

// Writes an absent text as null, so the key is there in every report and readers need not test for
// it.
ordered_json optionalJson(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

ordered_json adapterJson(const AdapterPreview& a) {
  ordered_json images = ordered_json::array();
  for (const ImagePreview& image : a.images) {
    images.push_back({{"type", image.type},
                      {"file", image.file},
                      {"forced", image.forced},
                      {"status", image.status},
                      {"tool_exit_code", image.toolExitCode ? ordered_json(*image.toolExitCode) : nullptr}});
  }
  return {{"mac", a.mac},
          {"device_id", a.deviceId},
          {"model", optionalJson(a.model)},
          {"driver_version", optionalJson(a.driverVersion)},
          {"library_reported", a.libraryReported},
          {"state", a.state},
          {"stops_run", a.stopsRun},
          {"images", images},
          {"crc_check", optionalJson(a.crcCheck)}};
}

ordered_json hostJson(const HostPreview& h) {
  ordered_json adapters = ordered_json::array();
  for (const AdapterPreview& a : h.adapters) adapters.push_back(adapterJson(a));
  // Stays null for a host with an error, so that the default exit status is not taken for the
  // result of a run.
  ordered_json run = nullptr;
  if (h.error.empty()) {
    run = {{"exit_status", h.runExitStatus},
           {"outcome", h.runOutcome.empty() ? ordered_json(nullptr) : ordered_json(h.runOutcome)},
           {"writes_nothing", h.writesNothing}};
  }
  return {{"host", h.host},
          {"variant", h.variant.empty() ? ordered_json(nullptr) : ordered_json(h.variant)},
          {"results_file", h.resultsFile.empty() ? ordered_json(nullptr) : ordered_json(h.resultsFile)},
          {"status", hostStatus(h)},
          {"error", h.error.empty() ? ordered_json(nullptr) : ordered_json(h.error)},
          {"run", run},
          {"missing_files", h.missingFiles},
          {"adapters", adapters}};
}

}  // namespace

// The variant is empty unless the host was split, and then the name stands alone.
std::string hostLabel(const std::string& host, const std::string& variant) {
  if (variant == "copper") return printable(host) + " (if copper)";
  if (variant == "serdes") return printable(host) + " (if SerDes)";
  return printable(host);
}

// Gives the reason a host's inventory cannot be used, or an empty text when it can. planPreview
// makes no run for a host with a reason.
std::string inventoryProblem(const HostInventory& inventory) {
  for (const char* outcome : kCompleteOutcomes) {
    if (inventory.outcome == outcome) return "";
  }
  return "the version report ended with \"" + inventory.outcome + "\", so its inventory is incomplete";
}

// Carries over only the host's name and results file beside the error. hostPreview also starts
// from it, with an empty error.
HostPreview unpreviewedHost(const HostSource& source, const std::string& error) {
  HostPreview host;
  host.host = source.host;
  host.resultsFile = source.inventory.resultsFile;
  host.error = error;
  return host;
}

// Judges one run in order: the sandbox's own error, then a run without results, then the results
// themselves. Only a host that passes all three keeps an empty error, which hostStatus and both
// reports rely on.
HostPreview hostPreview(const HostSource& source, const std::string& variant, const SandboxResult& run,
                        const PackageFacts& package) {
  HostPreview host = unpreviewedHost(source, "");
  host.variant = variant;
  if (!run.error.empty()) {
    host.error = run.error;
    return host;
  }
  if (run.resultsText.empty()) {
    host.error = "the run left no results file";
    // A signal is named in place of the exit status.
    if (run.signal != 0) {
      host.error += "; nicflash died by signal " + std::to_string(run.signal);
    } else {
      host.error += "; nicflash ended with exit status " + std::to_string(run.exitStatus);
    }
    std::string last = lastLine(run.stderrTail);
    if (!last.empty()) host.error += ": " + last;
    return host;
  }
  std::string why;
  if (!readRunResults(run.resultsText, &host, &why)) {
    // Built anew because the reader may have left adapters or missing files in `host` before it
    // failed.
    HostPreview failed = unpreviewedHost(source, "the run's results file cannot be read: " + why);
    failed.variant = variant;
    return failed;
  }
  // A package without the tool is blamed only when the run lists no adapter; a host with adapters
  // is left as it is.
  if (!package.hasTool && host.adapters.empty()) addMissing(&host, kToolName);
  return host;
}

// The order sets what wins: a run that ends with status 1 and lacks a file is "missing-files", not
// "would-fail", and an error hides both.
std::string hostStatus(const HostPreview& host) {
  if (!host.error.empty()) return "error";
  if (!host.missingFiles.empty()) return "missing-files";
  if (host.runExitStatus != 0) return "would-fail";
  return "ready";
}

// A run that would fail still passes, as only files count here; a host that was not previewed does
// not. An empty list gives true.
bool everyFilePresent(const std::vector<HostPreview>& hosts) {
  return std::all_of(hosts.begin(), hosts.end(), [](const HostPreview& h) {
    std::string status = hostStatus(h);
    return status == "ready" || status == "would-fail";
  });
}

std::string consoleReport(const PackageFacts& package, const std::vector<HostPreview>& hosts) {
  // Keyed by host name, so a host previewed in two variants counts once in the heading and the
  // tally, though it has rows for both.
  std::map<std::string, std::string> statuses = statusByHost(hosts);
  std::string out = "Preview of the package " + printable(package.directory) + " (build " +
                    (package.buildVersion ? printable(*package.buildVersion) : std::string("unreadable")) +
                    "), mode " + package.mode + ", " + std::to_string(statuses.size()) +
                    (statuses.size() == 1 ? " host" : " hosts") + ".\n";
  out += "The simulated flash tool reads no image: a file is offered to it, not written.\n\n";
  std::vector<Row> rows = {{"HOST", "ADAPTER", "IMAGE", "FILE", "STATUS"}};
  for (const HostPreview& h : hosts) addHostRows(h, &rows);
  out += formatTable(rows);

  size_t counts[4] = {0, 0, 0, 0};
  for (const auto& [name, status] : statuses) {
    // The indexes are 0 ready, 1 would fail, 2 lacking files and 3 not previewed; the closing
    // lines below read them by number.
    counts[status == "ready" ? 0 : status == "would-fail" ? 1 : status == "missing-files" ? 2 : 3]++;
  }
  out += "\nHosts: " + std::to_string(counts[0]) + " ready, " + std::to_string(counts[1]) + " would fail, " +
         std::to_string(counts[2]) + " lacking files, " + std::to_string(counts[3]) + " not previewed.\n";
  for (const HostPreview& h : hosts) {
    if (hostStatus(h) != "ready") out += hostLine(h);
  }
  auto missing = missingByFile(hosts);
  if (missing.empty()) {
    // With no file missing, the full claim is made only if every host was previewed.
    out += counts[3] == 0 ? "Every host finds every file it needs.\n" : "No previewed host lacks a file.\n";
  } else {
    out += "Files the package lacks:\n";
    for (const auto& [file, names] : missing) out += "  " + printable(file) + " (" + joined(names) + ")\n";
  }
  return out;
}

std::string jsonReport(const PackageFacts& package, const std::vector<HostPreview>& hosts) {
  std::map<std::string, std::string> statuses = statusByHost(hosts);
  ordered_json hostList = ordered_json::array();
  for (const HostPreview& h : hosts) hostList.push_back(hostJson(h));
  ordered_json missing = ordered_json::array();
  for (const auto& [file, names] : missingByFile(hosts)) missing.push_back({{"file", file}, {"hosts", names}});
  // All counts start at 0, so each key is present even when no host falls under it, and the
  // increment below finds a number to read.
  ordered_json summary = {{"hosts", statuses.size()}, {"ready", 0}, {"would_fail", 0}, {"missing_files", 0},
                          {"not_previewed", 0}};
  for (const auto& [name, status] : statuses) {
    const char* key = status == "ready"           ? "ready"
                      : status == "would-fail"    ? "would_fail"
                      : status == "missing-files" ? "missing_files"
                                                  : "not_previewed";
    summary[key] = summary[key].get<int>() + 1;
  }
  ordered_json doc = {{"schema", kReportSchema},
                      {"package_directory", package.directory},
                      {"build_version", optionalJson(package.buildVersion)},
                      {"nicflash", package.nicflash},
                      {"mode", package.mode},
                      {"arguments", package.arguments},
                      {"every_file_present", everyFilePresent(hosts)},
                      {"hosts", hostList},
                      {"missing_files", missing},
                      {"summary", summary}};
  // Text that is not valid UTF-8 would make dump throw; the replace handler writes a replacement
  // character in its place. Host names and file names come from outside, so this can happen.
  return doc.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace preview
