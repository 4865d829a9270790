// The preview's console report: the table, the closing summary and the missing files.
#include <algorithm>
#include <map>

#include "nicflash/adapter_ids.h"
#include "nicflash/package_files.h"
#include "nicflash/results_words.h"
#include "preview/report.h"

namespace preview {
namespace {

struct StateText {
  const char* state;
  const char* text;
};
// The first four rows use the words of the results file, the last two are states the preview gives
// itself.
constexpr StateText kStateTexts[] = {
    {kIneligibleAdapterDown, "not eligible: the adapter is down (no driver)"},
    {kIneligibleDownlevelDriver, "not eligible: downlevel driver"},
    {kIneligibleFirmwareTooOld, "not eligible: firmware too far downlevel (needs the DOS tool)"},
    {kIneligibleFirmwareCorrupted, "not eligible: firmware corrupted (no bootcode, no management firmware)"},
    {"skipped-same-bus", "skipped: its PCI bus is done through an earlier function"},
    {"not-reached", "not reached: the run stops before this adapter"},
};

struct ImageText {
  const char* status;
  const char* text;
};
// The same mix: two statuses are taken over from the results file, two are the preview's own.
constexpr ImageText kImageTexts[] = {
    {"would-be-offered", "would be offered to the flash tool"},
    {kImageFileMissing, "missing from the package"},
    {kImageSkippedByMarker, "skipped: the skip marker file is present"},
    {"refused", "refused by the simulated flash tool"},
};

// The first matching row ends the search, and the additions below depend on the state just
// matched.
std::string stateText(const AdapterPreview& a) {
  for (const StateText& row : kStateTexts) {
    if (a.state != row.state) continue;
    std::string text = row.text;
    if (a.state == kIneligibleDownlevelDriver && a.driverVersion)
      text += " " + *a.driverVersion + " (minimum " + kAdapterIds.ptr_minimum_driver_level + ")";
    // Tells an adapter that is merely down from one the library does not list at all.
    if (a.state == kIneligibleAdapterDown && !a.libraryReported)
      text += "; the management library does not report it";
    return text;
  }
  // Reached by a state without a row above, which is then printed as it stands.
  return "not eligible: " + a.state;
}

std::string imageText(const ImagePreview& image) {
  // The bare status is the fallback when no row matches.
  std::string text = image.status;
  for (const ImageText& row : kImageTexts) {
    if (image.status == row.status) text = row.text;
  }
  if (image.status == "would-be-offered" && image.forced) text += ", forced (-F)";
  if (image.status == "refused" && image.toolExitCode)
    text += " (exit " + std::to_string(*image.toolExitCode) + ")";
  return text;
}

using Row = std::vector<std::string>;

bool lacks(const HostPreview& host, const char* file) {
  return std::find(host.missingFiles.begin(), host.missingFiles.end(), file) != host.missingFiles.end();
}

// Makes at least one row for every preview: for its error, for having no adapter, or for each
// adapter. A row needs five cells, as formatTable sizes its columns by the header.
void addHostRows(const HostPreview& host, std::vector<Row>* rows) {
  std::string label = hostLabel(host.host, host.variant);
  if (!host.error.empty()) {
    rows->push_back({label, "-", "-", "-", "not previewed: " + printable(host.error)});
    return;
  }
  if (host.adapters.empty()) {
    // Both cases have no adapter to show, but only the first has a cause in the package.
    if (lacks(host, kToolName)) {
      rows->push_back(
          {label, "-", "-", kToolName, "missing from the package: the run would find no adapter"});
    } else {
      rows->push_back({label, "-", "-", "-", "no adapter: the run would find none"});
    }
  }
  for (const AdapterPreview& a : host.adapters) {
    std::string mac = printable(a.mac);
    // Tested before the state and the images, so that the missing build version is named as the
    // cause of the stop.
    if (a.stopsRun && host.writesNothing) {
      rows->push_back({label, mac, "-", kBuildVersionFile,
                       "missing or unreadable: the run would stop here and write no image"});
      continue;
    }
    if (a.state != kEligible) {
      rows->push_back({label, mac, "-", "-", stateText(a)});
      continue;
    }
    // Only a stop without images is told in this row; with images, each gets its own row further
    // down.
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

std::string formatTable(const std::vector<Row>& rows) {
  // Reads the first row, so `rows` must not be empty, and indexes by its size, so no later row may
  // be longer.
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const Row& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string out;
  for (const Row& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Pads to the column's width plus two, so a 4-byte cell in a column 10 wide gets 8 spaces.
      // The last cell stays unpadded.
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    out += line + "\n";
  }
  return out;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  // The separator goes in only once something has been written, so an empty list gives an empty
  // text.
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + printable(item);
  return out;
}

// The closing line for one preview that is not ready; each part after the exit status is added
// only when it applies.
std::string hostLine(const HostPreview& h) {
  std::string line = "  " + hostLabel(h.host, h.variant) + ": ";
  if (!h.error.empty()) return line + "not previewed\n";
  line += "the run would end with exit status " + std::to_string(h.runExitStatus);
  if (!h.runOutcome.empty()) line += " (" + printable(h.runOutcome) + ")";
  if (h.writesNothing) line += " without writing any image";
  if (!h.missingFiles.empty()) line += "; the package lacks " + joined(h.missingFiles);
  return line + "\n";
}

}  // namespace

std::string consoleReport(const PackageFacts& package, const std::vector<HostPreview>& hosts) {
  // One entry per host name, while the rows and lines below go by preview, so a split host counts
  // once but is shown twice.
  std::map<std::string, HostStatus> statuses = statusByHost(hosts);
  std::string out = "Preview of the package " + printable(package.directory) + " (build " +
                    (package.buildVersion ? printable(*package.buildVersion) : std::string("unreadable")) +
                    "), mode " + package.mode + ", " + std::to_string(statuses.size()) +
                    (statuses.size() == 1 ? " host" : " hosts") + ".\n";
  out += "The simulated flash tool reads no image: a file is offered to it, not written.\n\n";
  std::vector<Row> rows = {{"HOST", "ADAPTER", "IMAGE", "FILE", "STATUS"}};
  // The header is already in `rows`, which lets the table be formatted even with no hosts.
  for (const HostPreview& h : hosts) addHostRows(h, &rows);
  out += formatTable(rows);

  // Reading a status no host has adds it with a count of 0, so the tally and the last test below
  // need no lookup first.
  std::map<HostStatus, size_t> counts;
  for (const auto& [name, status] : statuses) ++counts[status];
  std::string tally;
  // The table sets the order and wording of the tally; a status without a row there would be
  // counted but not shown.
  for (const HostStatusText& row : kHostStatusTexts)
    tally += (tally.empty() ? "" : ", ") + std::to_string(counts[row.status]) + " " + row.counted;
  out += "\nHosts: " + tally + ".\n";
  for (const HostPreview& h : hosts) {
    if (hostStatus(h) != HostStatus::kReady) out += hostLine(h);
  }
  auto missing = missingByFile(hosts);
  if (missing.empty()) {
    // The first sentence speaks for every host, so it needs all of them previewed.
    out += counts[HostStatus::kNotPreviewed] == 0 ? "Every host finds every file it needs.\n"
                                                  : "No previewed host lacks a file.\n";
  } else {
    out += "Files the package lacks:\n";
    for (const auto& [file, names] : missing) out += "  " + printable(file) + " (" + joined(names) + ")\n";
  }
  return out;
}

}  // namespace preview
