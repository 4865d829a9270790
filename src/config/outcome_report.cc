// Outcome markers shared by the configuration operations.
#include "config/outcome_report.h"

#include "base/text_format.h"
#include "exec/tool_commands.h"
#include "log/update_log.h"

namespace {

// Turns an exit code into one log line and one console marker. Each outcome is a constant row that
// names the log line to use, the marker, their order and whether silent mode may hide the marker.
// The report picks a row and follows it, so a change to one outcome belongs in its row.
struct OutcomeRow {
  std::string OutcomeLines::*line;
  const char* marker;
  bool markerFirst;
  bool alwaysShown;  // whatever the silent mode and the operation's rule
};

constexpr OutcomeRow kDone = {&OutcomeLines::done, "\t---> successful\n", false, false};
constexpr OutcomeRow kAfterReboot = {&OutcomeLines::afterReboot, "\t---> successful (reboot required)\n",
                                     false, true};
constexpr OutcomeRow kFailed = {&OutcomeLines::failed, "\t---> failed\n", true, false};

const OutcomeRow& rowOf(int exitCode) {
  if (exitCode == kToolDone) return kDone;
  if (exitCode == kToolDoneAfterReboot) return kAfterReboot;
  return kFailed;
}

}  // namespace

bool reportConfigOutcome(int exitCode, const OutcomeLines& lines, MarkerRule rule) {
  const OutcomeRow& row = rowOf(exitCode);
  auto showMarker = [&] {
    if (row.alwaysShown || rule == MarkerRule::kAlwaysShown) {
      consoleWrite(row.marker);
    } else {
      consoleUnlessSilent(row.marker);
    }
  };
  if (row.markerFirst) showMarker();
  writetoLog(lines.*row.line, false);
  if (!row.markerFirst) showMarker();
  // rowOf returns references to the constants themselves, so the address identifies the outcome;
  // returning a copy would make every code look successful.
  return &row != &kFailed;
}
