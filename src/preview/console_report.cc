// The preview's console report: the table, the closing summary and the missing files.
#include "preview/console_report.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

#include "nicflash/adapter_ids.h"
#include "nicflash/package_files.h"
#include "nicflash/results_words.h"
#include "preview/console_text.h"

namespace preview {
namespace {

// An adapter's state as the table shows it ("<kind>: <text>") and as the closing summary
// names it after the adapter's MAC address (the text alone).
struct StateText {
  // Compared by content with AdapterPreview::state, so each word here must match the one the
  // results file or parseAdapter gives.
  const char* state;
  const char* kind;
  const char* text;
};
// kEligible has no row: the callers deal with eligible adapters before they ask for a state's
// text. "skipped-same-bus" and "not-reached" are set by parseAdapter and tested again in
// failingAdapters, so a change of either word has to be made in all three places.
constexpr StateText kStateTexts[] = {
    {kIneligibleAdapterDown, "not eligible", "the adapter is down (no driver)"},
    {kIneligibleDownlevelDriver, "not eligible", "downlevel driver"},
    {kIneligibleFirmwareTooOld, "not eligible", "firmware too far downlevel (needs the DOS tool)"},
    {kIneligibleFirmwareCorrupted, "not eligible",
     "firmware corrupted (no bootcode, no management firmware)"},
    {"skipped-same-bus", "skipped", "its PCI bus is done through an earlier function"},
    {"not-reached", "not reached", "the run stops before this adapter"},
};
// plainState spells out the same words for an unknown state; change both together, or the table
// and the group lines will differ.
constexpr const char* kUnknownStateKind = "not eligible";

struct ImageText {
  const char* status;
  const char* text;
};
// The first column holds the statuses parseImage sets. "would-be-offered" and "refused" are plain
// literals there and in the functions below, so they must be renamed together.
constexpr ImageText kImageTexts[] = {
    {"would-be-offered", "would be offered to the flash tool"},
    {kImageFileMissing, "missing from the package"},
    {kImageSkippedByMarker, "skipped: the skip marker file is present"},
    {kImageChangedAfterVerification, "changed after verification"},
    {"refused", "refused by the simulated flash tool"},
};

// The pointer leads into the constant table and stays valid. Null means a state without a row,
// which callers show by its own word.
const StateText* stateRow(const AdapterPreview& a) {
  for (const StateText& row : kStateTexts) {
    if (a.state == row.state) return &row;
  }
  return nullptr;
}

// The state's text with what the run knew of it: the driver found, an unreported adapter.
std::string stateDetail(const AdapterPreview& a) {
  const StateText* row = stateRow(a);
  std::string text = row != nullptr ? row->text : printable(a.state);
  // The version comes from the results file and goes through printable. Without a reported version
  // the text stays at "downlevel driver", with no minimum named.
  if (a.state == kIneligibleDownlevelDriver && a.driverVersion)
    text += " " + printable(*a.driverVersion) + " (minimum " + kAdapterIds.ptr_minimum_driver_level + ")";
  if (a.state == kIneligibleAdapterDown && !a.libraryReported)
    text += "; the management library does not report it";
  return text;
}

std::string stateText(const AdapterPreview& a) {
  const StateText* row = stateRow(a);
  return std::string(row != nullptr ? row->kind : kUnknownStateKind) + ": " + stateDetail(a);
}

// The text starts as the raw status, so a status without a row would still be shown, by its own
// word.
std::string imageText(const ImagePreview& image) {
  std::string text = image.status;
  for (const ImageText& row : kImageTexts) {
    if (image.status == row.status) text = row.text;
  }
  if (image.status == "would-be-offered" && image.forced) text += ", forced (-F)";
  // The code is there only when the results held an integer: with 3 the text reads "refused by the
  // simulated flash tool (exit 3)", without one the bracket is left out.
  if (image.status == "refused" && image.toolExitCode)
    text += " (exit " + std::to_string(*image.toolExitCode) + ")";
  return text;
}

using Row = std::vector<std::string>;

bool lacks(const HostPreview& host, const char* file) {
  return std::find(host.missingFiles.begin(), host.missingFiles.end(), file) != host.missingFiles.end();
}

// Gives a host at least one row on every path, so no host drops out of the table. Each row must
// have the five cells of the header, because formatTable takes its column count from there.
void addHostRows(const HostPreview& host, std::vector<Row>* rows) {
  std::string label = hostLabel(host.host, host.variant);
  if (!host.error.empty()) {
    rows->push_back({label, "-", "-", "-", "not previewed: " + printable(host.error)});
    return;
  }
  if (host.adapters.empty()) {
    // hostPreview adds the tool to the missing files only when the run found no adapter, so this
    // tells a package without the tool from a host that has no adapter.
    if (lacks(host, kToolName)) {
      rows->push_back(
          {label, "-", "-", kToolName, "missing from the package: the run would find no adapter"});
    } else {
      rows->push_back({label, "-", "-", "-", "no adapter: the run would find none"});
    }
  }
  for (const AdapterPreview& a : host.adapters) {
    std::string mac = printable(a.mac);
    // Tested before the state and the images: readRunResults has cleared this adapter's images,
    // and the later branches would report the stop without naming the file behind it.
    if (a.stopsRun && host.writesNothing) {
      rows->push_back({label, mac, "-", kBuildVersionFile,
                       "missing or unreadable: the run would stop here and write no image"});
      continue;
    }
    // Has to come before the tests for an empty image list, since an adapter that is not eligible
    // usually has no images and would otherwise be called eligible.
    if (a.state != kEligible) {
      rows->push_back({label, mac, "-", "-", stateText(a)});
      continue;
    }
    // An adapter where the run ended before any image; without this branch the next one would say
    // that it merely carries no image.
    if (a.stopsRun && a.images.empty()) {
      rows->push_back({label, mac, "-", "-", "the run would stop here"});
      continue;
    }
    if (a.images.empty())
      rows->push_back({label, mac, "-", "-", "eligible; carries no image the run writes"});
    for (const ImagePreview& image : a.images)
      rows->push_back({label, mac, printable(image.type), printable(image.file), imageText(image)});
  }
}

// Needs at least one row, and no row with more cells than the first, which fixes the number of
// columns. consoleReport meets this by putting the header first.
std::string formatTable(const std::vector<Row>& rows) {
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const Row& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string out;
  for (const Row& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Pads to the widest cell plus two spaces: "web1" in a column 7 wide gets 7 - 4 + 2 = 5. The
      // last cell is not padded, so lines do not end in blanks.
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    out += line + "\n";
  }
  return out;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + printable(item);
  return out;
}

// What makes a run fail, adapter by adapter: its state, or the images the tool refused.
std::string failingAdapters(const HostPreview& h) {
  std::string out;
  for (const AdapterPreview& a : h.adapters) {
    std::string why;
    // These two states follow from the order of the run and are no failure of the adapter itself,
    // so they give no reason.
    if (a.state != kEligible && a.state != "skipped-same-bus" && a.state != "not-reached")
      why = stateDetail(a);
    for (const ImagePreview& image : a.images) {
      // A missing image is not named here, because hostLine reports it from missingFiles. The
      // reasons of one adapter are joined by commas, the adapters by semicolons.
      if (image.status == "refused" || image.status == kImageChangedAfterVerification)
        why += (why.empty() ? "" : ", ") + printable(image.type) + " " + imageText(image);
    }
    if (!why.empty()) out += (out.empty() ? "" : "; ") + printable(a.mac) + " " + why;
  }
  return out;
}

std::string hostLine(const HostPreview& h) {
  std::string line = "  " + hostLabel(h.host, h.variant) + ": ";
  // A host that was not previewed has no exit status from a run, so this return must come before
  // any line that prints one.
  if (!h.error.empty()) return line + "not previewed: " + printable(h.error) + "\n";
  std::string failing = failingAdapters(h);
  // The short form is for runs whose adapters explain the failure. With a file missing, or no
  // adapter to blame, the longer line below gives the outcome and the missing files instead.
  if (h.missingFiles.empty() && !failing.empty())
    return line + "would end with exit status " + std::to_string(h.runExitStatus) + ": " + failing + "\n";
  line += "the run would end with exit status " + std::to_string(h.runExitStatus);
  if (!h.runOutcome.empty()) line += " (" + printable(h.runOutcome) + ")";
  if (h.writesNothing) line += " without writing any image";
  if (!h.missingFiles.empty()) line += "; the package lacks " + joined(h.missingFiles);
  return line + "\n";
}

// An adapter's state as a group line names it: its kind and text, without what differs
// from host to host.
std::string plainState(const AdapterPreview& a) {
  const StateText* row = stateRow(a);
  return row != nullptr ? std::string(row->kind) + ": " + row->text : "not eligible: " + printable(a.state);
}

std::string adapterPlan(const HostPreview& h, const AdapterPreview& a) {
  // The MAC address is left out on purpose: groupLines compares whole plans, and an address in the
  // text would put every host in a group of its own.
  std::string out = printable(a.model.value_or(a.deviceId)) + " ";
  // The tests follow the order of addHostRows, so that the table and the group lines judge an
  // adapter alike.
  if (a.stopsRun && h.writesNothing) return out + "the run would stop here and write no image";
  if (a.state != kEligible) return out + plainState(a);
  if (a.images.empty()) return out + (a.stopsRun ? "the run would stop here" : "no image");
  std::string images;
  for (const ImagePreview& image : a.images) {
    images += (images.empty() ? "" : ", ") + printable(image.type) + " " + printable(image.file);
    if (image.forced) images += " forced";
    // Being offered is the normal case and goes unsaid; any other status is spelled out after the
    // file name.
    if (image.status != "would-be-offered") images += " " + imageText(image);
  }
  return out + images;
}

// The plan a host's run would follow, in words that do not name the host.
std::string planSummary(const HostPreview& h) {
  // The error text is left out, so that all hosts without a preview share one group; hostLine
  // gives each one's reason in the closing summary.
  if (!h.error.empty()) return "not previewed";
  std::string out =
      h.variant.empty() ? "" : "if " + std::string(h.variant == "serdes" ? "SerDes" : "copper") + ", ";
  out += "exit status " + std::to_string(h.runExitStatus);
  if (!h.missingFiles.empty()) out += ", lacking " + joined(h.missingFiles);
  std::string adapters;
  for (const AdapterPreview& a : h.adapters) adapters += (adapters.empty() ? "" : "; ") + adapterPlan(h, a);
  return out + ": " + (h.adapters.empty() ? "no adapter" : adapters);
}

// A name cut into a stem and the decimal digits it ends in (none: no digits).
std::pair<std::string, std::string> stemAndNumber(const std::string& name) {
  // For "web01" the last character that is no digit is at 2, so the cut is 3 and the parts are
  // "web" and "01". For a name of digits alone find_last_not_of gives npos, and adding 1 wraps to
  // 0: the stem is empty.
  size_t cut = name.find_last_not_of("0123456789") + 1;
  return {name.substr(0, cut), name.substr(cut)};
}

// "01-03,05" for the numbers of names that share a stem and a width.
std::string numberRanges(const std::vector<std::string>& numbers) {
  std::string out;
  // For 01, 02, 03, 05 the first pass moves end to index 2 and writes "01-03"; the next starts at
  // index 3 and writes "05". The numbers must come in rising order.
  for (size_t k = 0; k < numbers.size();) {
    size_t end = k;
    long first = std::strtol(numbers[k].c_str(), nullptr, 10);
    // Each number must equal the first plus its distance from it. A repeated number fails this and
    // starts a range of its own, so 01, 01 gives "01,01".
    while (end + 1 < numbers.size() &&
           std::strtol(numbers[end + 1].c_str(), nullptr, 10) == first + static_cast<long>(end + 1 - k))
      ++end;
    if (!out.empty()) out.append(",");
    out.append(numbers[k]);
    if (end > k) out.append("-").append(numbers[end]);
    k = end + 1;
  }
  return out;
}

// Names with one stem and numbers of one width as stem[01-12,15]; the others listed.
std::string compressedNames(std::vector<std::string> names) {
  // Sorting brings numbers of one stem and width into rising order, as numberRanges needs. Only
  // neighbours are joined: web1, web10, web2 stay three separate names because the width changes
  // between them.
  std::sort(names.begin(), names.end());
  std::string out;
  for (size_t i = 0; i < names.size();) {
    auto [stem, number] = stemAndNumber(names[i]);
    std::vector<std::string> numbers = {number};
    size_t j = i + 1;
    // A name without a number skips this loop, leaving j at i + 1, and is listed by itself.
    for (; !number.empty() && j < names.size(); ++j) {
      auto [nextStem, nextNumber] = stemAndNumber(names[j]);
      if (nextStem != stem || nextNumber.size() != number.size()) break;
      numbers.push_back(nextNumber);
    }
    if (!out.empty()) out.append(", ");
    if (numbers.size() > 1) {
      out.append(printable(stem)).append("[").append(numberRanges(numbers)).append("]");
    } else {
      out.append(printable(names[i]));
    }
    // j is the first name not yet written and at least i + 1, so the loop moves on each time.
    i = j;
  }
  return out;
}

// One line per group of hosts with the same plan, in the order the groups first appear.
std::string groupLines(const std::vector<HostPreview>& hosts) {
  // A vector and not a map, because the groups keep the order of their first host; a map would
  // sort them by plan text.
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  for (const HostPreview& h : hosts) {
    std::string plan = planSummary(h);
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == plan; });
    if (it == groups.end()) it = groups.insert(groups.end(), {plan, {}});
    // The name goes in without its variant, which the plan already states. A host with two
    // different plans is therefore named in two groups.
    it->second.push_back(h.host);
  }
  std::string out;
  for (const auto& [plan, names] : groups) {
    out += std::to_string(names.size()) + (names.size() == 1 ? " host " : " hosts ") +
           compressedNames(names) + ": " + plan + "\n";
  }
  return out;
}

}  // namespace

std::string consoleReport(const PackageFacts& package, const std::vector<HostPreview>& hosts, bool grouped) {
  // Holds one entry per host name, so a host previewed once for each variant is counted once in
  // the heading and in the tally.
  std::map<std::string, HostStatus> statuses = statusByHost(hosts);
  std::string out = "Preview of the package " + printable(package.directory) + " (build " +
                    (package.buildVersion ? printable(*package.buildVersion) : std::string("unreadable")) +
                    "), mode " + package.mode + ", " + std::to_string(statuses.size()) +
                    (statuses.size() == 1 ? " host" : " hosts") + ".\n";
  // The trailing newlines are cut off first, since printable would turn them into question marks.
  // A line of nothing but newlines becomes an empty line: npos + 1 is 0.
  for (const std::string& line : package.verificationLines)
    out += printable(line.substr(0, line.find_last_not_of('\n') + 1)) + "\n";
  out += "The simulated flash tool reads no image: a file is offered to it, not written.\n\n";
  if (grouped) {
    out += groupLines(hosts);
  } else {
    std::vector<Row> rows = {{"HOST", "ADAPTER", "IMAGE", "FILE", "STATUS"}};
    for (const HostPreview& h : hosts) addHostRows(h, &rows);
    out += formatTable(rows);
  }

  std::map<HostStatus, size_t> counts;
  for (const auto& [name, status] : statuses) ++counts[status];
  std::string tally;
  // counts[] creates a zero for a status no host has, so the tally names each row of the table,
  // with 0 where it applies.
  for (const HostStatusText& row : kHostStatusTexts)
    tally += (tally.empty() ? "" : ", ") + std::to_string(counts[row.status]) + " " + row.counted;
  out += "\nHosts: " + tally + ".\n";
  // Goes through the runs and not the hosts: a host with two variants gets a line for each run
  // that is not ready.
  for (const HostPreview& h : hosts) {
    if (hostStatus(h) != HostStatus::kReady) out += hostLine(h);
  }
  auto missing = missingByFile(hosts);
  if (missing.empty()) {
    // The broad sentence is used only when every host was previewed, because nothing is known
    // about the files of one that was not.
    out += counts[HostStatus::kNotPreviewed] == 0 ? "Every host finds every file it needs.\n"
                                                  : "No previewed host lacks a file.\n";
  } else {
    out += "Files the package lacks:\n";
    for (const auto& [file, names] : missing) out += "  " + printable(file) + " (" + joined(names) + ")\n";
  }
  return out;
}

}  // namespace preview
