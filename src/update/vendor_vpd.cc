// Check and correction of the vendor YB data in the VPD of four special models.
#include "update/vendor_vpd.h"

#include <iterator>
#include <optional>
#include <string>

#include "base/file_checks.h"
#include "base/text_format.h"
#include "exec/command_runner.h"
#include "exec/piece_reader.h"
#include "exec/stop_signals.h"
#include "exec/tool_commands.h"
#include "log/run_results.h"
#include "log/update_log.h"
#include "nicflash/adapter_ids.h"
#include "nicflash/package_files.h"
#include "nicflash/results_words.h"

namespace {

constexpr const char* kVpdNeedle = "VPD";
constexpr int kRuleCount = 4;
static_assert(std::size(kVendorVpdDumpFiles) == kRuleCount, "one show file per rule");
// The show file's longer pieces, in characters (its short ones are kPieceLimit).
constexpr size_t kLaterPiece = 999;
constexpr size_t kLongFirstPiece = 2999;

// Expected YB lines, in the short form the tool shows them.
constexpr const char* kExpectedRule1 =
    "VPD Vendor Specific Data (YB): 0x4f 0x46 0x4d 0x45 0x4e 0x41 0x2 0x2 0x0 0x0 0x0 0x0 "
    "0x0 0x0 0x0 0x1 0x0 0x1 0x0 0x1 0x0 0x1 0x0 0x1 0x0 0x1 0x0 0x2 0x0";
constexpr const char* kExpectedRule2 =
    "VPD Vendor Specific Data (YB): 0x4f 0x46 0x4d 0x45 0x4e 0x41 0x2 0x2 0x0 0x0 0x0 0x0 "
    "0x0 0x0 0x0 0x1 0x0 0x1 0x0 0x4 0x0 0x1 0x0 0x1 0x0 0x1 0x0 0x8 0x0";
constexpr const char* kExpectedRules3And4 =
    "VPD (YB): 0x4f 0x46 0x4d 0x45 0x4e 0x41 0x2 0x8 0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x7 0x0 "
    "0xf 0x0 0x1 0x0 0x1 0x0 0x7 0x0 0xf 0x0 0x2 0x0 0x2 0x0 0x6 0x0 0xf 0x0 0x1 0x0 0x3 "
    "0x0 0x6 0x0 0xf 0x0 0x2 0x0 0x4 0x0 0x6 0x0 0x9 0x0 0x1 0x0 0x5 0x0 0x6 0x0 0x9 0x0 "
    "0x2 0x0 0x6 0x0 0x6 0x0 0x9 0x0 0x1 0x0 0x7 0x0 0x6 0x0 0x9 0x0 0x2 0x0";
// The same bytes as written: two hex digits per byte, except for rule 4.
constexpr const char* kBytesRule1 =
    "0x4f 0x46 0x4d 0x45 0x4e 0x41 0x02 0x02 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x01 0x00 "
    "0x01 0x00 0x01 0x00 0x01 0x00 0x01 0x00 0x01 0x00 0x02 0x00";
constexpr const char* kBytesRule2 =
    "0x4f 0x46 0x4d 0x45 0x4e 0x41 0x02 0x02 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x01 0x00 "
    "0x01 0x00 0x04 0x00 0x01 0x00 0x01 0x00 0x01 0x00 0x08 0x00";
constexpr const char* kBytesRule3 =
    "0x4f 0x46 0x4d 0x45 0x4e 0x41 0x02 0x08 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x07 0x00 "
    "0x0f 0x00 0x01 0x00 0x01 0x00 0x07 0x00 0x0f 0x00 0x02 0x00 0x02 0x00 0x06 0x00 0x0f "
    "0x00 0x01 0x00 0x03 0x00 0x06 0x00 0x0f 0x00 0x02 0x00 0x04 0x00 0x06 0x00 0x09 0x00 "
    "0x01 0x00 0x05 0x00 0x06 0x00 0x09 0x00 0x02 0x00 0x06 0x00 0x06 0x00 0x09 0x00 0x01 "
    "0x00 0x07 0x00 0x06 0x00 0x09 0x00 0x02 0x00";
constexpr const char* kBytesRule4 =
    "0x4f 0x46 0x4d 0x45 0x4e 0x41 0x2 0x8 0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x7 0x0 0xf 0x0 "
    "0x1 0x0 0x1 0x0 0x7 0x0 0xf 0x0 0x2 0x0 0x2 0x0 0x6 0x0 0xf 0x0 0x1 0x0 0x3 0x0 0x6 "
    "0x0 0xf 0x0 0x2 0x0 0x4 0x0 0x6 0x0 0x9 0x0 0x1 0x0 0x5 0x0 0x6 0x0 0x9 0x0 0x2 0x0 "
    "0x6 0x0 0x6 0x0 0x9 0x0 0x1 0x0 0x7 0x0 0x6 0x0 0x9 0x0 0x2 0x0";

struct YbRule {
  bool checksIds;          // rules 1 and 2 also need the chip's device and vendor IDs
  size_t firstPieceLimit;  // characters of the first piece of the show file
  size_t laterPieceLimit;  // characters of every later piece
  const char* expected;
  const char* writeBytes;
  bool endsOnShowFailure;    // only rule 3 skips the comparison after a failing show
  bool acceptsReboot;        // exit code 95 of the write counts as success
  bool scansOnAfterFailure;  // rules 1 and 2 try the next VPD line after a failed write
  const char* errorLead;     // what precedes "!!!" in the error line
  bool errorOnConsole;
};

// In rule order; rule N is row N - 1 and belongs to the Nth yb_subsystem_ids value.
constexpr YbRule kRules[kRuleCount] = {
    {true, kPieceLimit, kPieceLimit, kExpectedRule1, kBytesRule1, false, false, true, "\n", false},
    {true, kPieceLimit, kLaterPiece, kExpectedRule2, kBytesRule2, false, false, true, " ", false},
    {false, kLongFirstPiece, kLaterPiece, kExpectedRules3And4, kBytesRule3, true, true, false, " ", true},
    {false, kLongFirstPiece, kLaterPiece, kExpectedRules3And4, kBytesRule4, false, true, false, " ", true},
};

const YbRule* ruleOf(int rule) { return rule >= 1 && rule <= kRuleCount ? &kRules[rule - 1] : nullptr; }

bool ruleApplies(const Device* dev, int rule) {
  if (dev->ssid != kAdapterIds.yb_subsystem_ids[rule - 1]) return false;
  if (!kRules[rule - 1].checksIds) return true;
  return dev->did == kAdapterIds.yb_device_id && dev->vid == kAdapterIds.chip_vendor_id &&
         dev->svid == kAdapterIds.chip_vendor_id;
}

std::string showFileName(int rule) { return kVendorVpdDumpFiles[rule - 1]; }

// Console whatever the silent mode, then the log.
void reportAlways(const std::string& message) {
  consoleWrite(message);
  writetoLog(message, false);
}

// The rule's error line: on the console too for rules 3 and 4.
void reportFixFailed(const YbRule& rule, const char* mac) {
  std::string error = strprintf("%s!!! Error performing YB fix on device %s !!!\n\n", rule.errorLead, mac);
  if (rule.errorOnConsole) {
    reportAlways(error);
  } else {
    writetoLog(error, false);
  }
}

// What a rule found, for the results file: "correct", "corrected", "failed", or
// "not-checked" when no YB data was read; the exit code of the last write.

struct YbOutcome {
  const char* result = kVendorVpdNotChecked;
  std::optional<int> writeCode;
};

// Examines the VPD pieces of the show output: reports correct data, or writes the
// expected bytes, until the rule is done with the file.
YbOutcome checkShowOutput(const Device* dev, const char* toolPath, int number, const YbRule& rule,
                          const std::vector<std::string>& pieces) {
  const char* mac = dev->szMAC.c_str();
  YbOutcome outcome;
  size_t from = 0;
  for (;;) {
    YbScan scan = scanYbPieces(pieces, from, number);
    if (!scan.found) return outcome;
    writetoLog(pieces[scan.index], false);
    if (scan.correct) {
      reportAlways(strprintf("*** YB data is correct on %s ***\n\n", mac));
      outcome.result = kVendorVpdCorrect;
      return outcome;
    }
    if (runInterrupted()) return outcome;
    consoleWrite(strprintf("YB fix is being applied Fix for %s \n", mac));
    std::string command = cmdWriteVpdYb(toolPath, dev->szMAC, rule.writeBytes);
    writetoLog(command, false);
    int raw = SYSTEM(command);
    outcome.writeCode = convert_return_code(raw);
    if (raw == 0 || (rule.acceptsReboot && outcome.writeCode == kToolDoneAfterReboot)) {
      reportAlways(strprintf("*** Successfully completed performing YB fix on device %s ***\n\n", mac));
      outcome.result = kVendorVpdCorrected;
      return outcome;
    }
    outcome.result = kStepFailed;
    reportFixFailed(rule, mac);
    if (!rule.scansOnAfterFailure) return outcome;
    from = scan.index + 1;
  }
}

YbOutcome applyRule(const Device* dev, const char* toolPath, int number) {
  const YbRule& rule = kRules[number - 1];
  consoleWrite(strprintf("\nChecking YB data for device %s did: %u ssid: %u \n ", dev->szMAC.c_str(),
                         dev->did, dev->ssid));
  // The show command appends: a file left by an interrupted run would be read first.
  const std::string showFile = showFileName(number);
  deleteFile(showFile);
  // A file that could not be removed would be read as this adapter's data.
  if (fileExist(showFile.c_str())) {
    reportFixFailed(rule, dev->szMAC.c_str());
    return YbOutcome{kStepFailed, std::nullopt};
  }
  std::string command = cmdShowVpdYb(toolPath, dev->szMAC, number);
  writetoLog(command, false);
  int raw = SYSTEM(command);
  if (rule.endsOnShowFailure && raw != 0) return YbOutcome();

  std::vector<std::string> pieces;
  if (!readYbPieces(showFile, number, &pieces)) return YbOutcome();
  return checkShowOutput(dev, toolPath, number, rule, pieces);
}

void recordOutcome(const Device* dev, const YbOutcome& outcome) {
  // Only the rules that accept 95 get here with it as a correction.
  if (outcome.result == kVendorVpdCorrected && outcome.writeCode == kToolDoneAfterReboot) {
    recordRebootRequired();
  }
  recordOperation(dev, "vendor-vpd", outcome.result, outcome.writeCode);
}

}  // namespace

bool hasVendorVpdModel(const Device* dev) {
  if (dev == nullptr) return false;
  for (uint32_t ssid : kAdapterIds.yb_subsystem_ids) {
    if (dev->ssid == ssid) return true;
  }
  return false;
}

void correctVendorVpdData(const Device* dev, const char* toolPath) {
  if (dev == nullptr || toolPath == nullptr) return;
  for (int number = 1; number <= kRuleCount; ++number) {
    if (runInterrupted()) break;
    if (ruleApplies(dev, number)) recordOutcome(dev, applyRule(dev, toolPath, number));
  }
  for (int number = 1; number <= kRuleCount; ++number) deleteFile(showFileName(number));
}

YbScan scanYbPieces(const std::vector<std::string>& pieces, size_t from, int rule) {
  YbScan scan;
  const YbRule* row = ruleOf(rule);
  if (row == nullptr) return scan;
  for (size_t i = from; i < pieces.size(); ++i) {
    if (pieces[i].find(kVpdNeedle) == std::string::npos) continue;
    scan.found = true;
    scan.index = i;
    scan.correct = pieces[i].find(row->expected) != std::string::npos;
    return scan;
  }
  return scan;
}

bool readYbPieces(const std::string& path, int rule, std::vector<std::string>* pieces) {
  pieces->clear();
  const YbRule* row = ruleOf(rule);
  if (row == nullptr) return false;
  PieceReader reader(path);
  if (!reader.isOpen()) return false;
  *pieces = reader.readAll(row->firstPieceLimit, row->laterPieceLimit);
  return true;
}

const char* ybExpectedText(int rule) {
  const YbRule* row = ruleOf(rule);
  return row != nullptr ? row->expected : "";
}

const char* ybWriteBytes(int rule) {
  const YbRule* row = ruleOf(rule);
  return row != nullptr ? row->writeBytes : "";
}
