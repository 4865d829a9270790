// The package build version, and the build stamp each adapter carries in VPD-V0.
#include "update/build_stamp.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/text_format.h"
#include "exec/command_runner.h"
#include "exec/piece_reader.h"
#include "exec/tool_commands.h"
#include "inventory/reports.h"
#include "log/run_results.h"
#include "log/update_log.h"
#include "nicflash/globals.h"
#include "nicflash/package_files.h"
#include "nicflash/results_words.h"
#include "update/version_strings.h"

namespace {

constexpr const char* kOpenFailed = "Error in opening file";
constexpr const char* kStampNeedle = "VPD (V0):";
// The dump is read in pieces of this length; each piece is tested as a line.
constexpr size_t kDumpPieceLimit = 253;
// The stamp is taken from the first 63 characters of its piece only.
constexpr size_t kStampPieceLimit = 63;
constexpr const char* kStampSeparators = ":";

// Both trims on a std::string, cut at the terminator as the C text would be.
std::string trimmed(std::string text) {
  trim_left(text.data());
  trim_right(text.data());
  text.resize(std::strlen(text.c_str()));
  return text;
}

}  // namespace

std::optional<std::string> getBuildVer() {
  // Only a plain file: a FIFO would hold the run up for ever, a device feed it anything.
  PieceReader reader(kBuildVersionFile, PieceReader::kRegularOnly);
  if (!reader.isOpen()) {
    // What the console already holds comes first, also when both streams share a file.
    int reason = errno;
    std::fflush(stdout);
    errno = reason;
    std::perror(kOpenFailed);
    return std::nullopt;
  }
  std::string line;
  reader.next(kBuildVersionLimit, &line);
  return trimmed(line);
}

void showBuildVersion(const std::string& buildVersion) {
  consoleWrite("\n");
  consoleWrite(strprintf("\nBuild Version is %s\n", buildVersion.c_str()));
  consoleWrite("\n");
}

std::string getVPDV0TempFileName(const Device* dev) {
  if (dev == nullptr) return std::string();
  return dev->szMAC + kVpdV0DumpSuffix;
}

int memorizeVPDVOForAdapter(const Device* dev, const char* toolPath) {
  if (dev == nullptr || toolPath == nullptr) return 1;
  const char* mac = dev->szMAC.c_str();
  const std::string dumpFile = getVPDV0TempFileName(dev);
  deleteFile(dumpFile);

  std::string checking =
      strprintf("\nChecking VPD-V0 data for device %s did: %u ssid: %u \n ", mac, dev->did, dev->ssid);
  consoleWrite(checking + "\n");
  writetoLog(checking, false);

  const std::string command = cmdShowVpdV0(toolPath, dev->szMAC, dumpFile);
  writetoLog(command, false);
  if (SYSTEM(command) != 0) {
    writetoLog(strprintf("\n!!! Error performing VPDV0 check on device %s !!!\n\n", mac), false);
    return 1;
  }
  std::string done = strprintf("*** Successfully completed performing V0 check on device %s ***\n\n", mac);
  consoleWrite(done + "\n");
  writetoLog(done, false);
  return 0;
}

void writeBuildStamp(const Device* dev, const char* toolPath, const std::string& buildVersion) {
  if (dev == nullptr || toolPath == nullptr) return;
  const char* mac = dev->szMAC.c_str();
  std::string writing =
      strprintf("\nWriting Build Version %s to vpd-v0 for device %s\n", buildVersion.c_str(), mac);
  consoleWrite(writing);
  writetoLog(writing, false);

  // The build version comes from a package file: it must reach the tool as one word.
  const std::string command = cmdWriteVpdV0(toolPath, dev->szMAC, shellQuoteIfNeeded(buildVersion));
  writetoLog(command, false);
  int raw = SYSTEM(command);
  // A reboot is no success for the stamp: only a clean exit counts.
  recordOperation(dev, "vpd-v0-stamp", raw == 0 ? kStepDone : kStepFailed, convert_return_code(raw));
  write_device_info_file_to_log(mac, false);
  if (raw != 0) {
    consoleUnlessSilent("\t---> failed\n");
    writetoLog(strprintf(" !!! Error performing vpd-v0 update on device %s !!!\n\n", mac), false);
    return;
  }
  recordStampAfter(dev, buildVersion);
  writetoLog(strprintf("*** Successfully completed vpd-v0 update on device %s ***\n\n", mac), false);
  consoleUnlessSilent("\t---> Update successful\n");
}

std::optional<std::string> stampFromDumpPiece(const std::string& piece) {
  std::array<char, kStampPieceLimit + 1> copy{};
  std::memcpy(copy.data(), piece.c_str(), strnlen(piece.c_str(), kStampPieceLimit));
  char* rest = nullptr;
  if (strtok_r(copy.data(), kStampSeparators, &rest) == nullptr) return std::nullopt;
  const char* field = strtok_r(nullptr, kStampSeparators, &rest);
  if (field == nullptr) return std::nullopt;
  return trimmed(field);
}

std::optional<std::string> stampOnCard(const Device* dev) {
  if (dev == nullptr) return std::nullopt;
  PieceReader dump(getVPDV0TempFileName(dev));
  if (!dump.isOpen()) return std::nullopt;
  std::string piece;
  bool found = false;
  while (!found && dump.next(kDumpPieceLimit, &piece)) found = piece.find(kStampNeedle) != std::string::npos;
  if (!found) return std::nullopt;
  return stampFromDumpPiece(piece);
}

bool isDeviceToBeUpdatedForVPDV0Comparison(const Device* dev, const char* toolPath) {
  if (dev == nullptr || toolPath == nullptr) return false;
  const std::optional<std::string> build = getBuildVer();
  const std::optional<std::string> stamp = stampOnCard(dev);
  if (!stamp) return false;

  bool force = need_to_force_update(stamp->c_str(), build ? build->c_str() : nullptr) == 1;
  std::string comparing =
      strprintf("Comparing \"%s\" (on card) with \"%s\" (current build) need_to_force_update=%d\n",
                stamp->c_str(), build ? build->c_str() : "", force ? 1 : 0);
  consoleWrite(comparing + "\n");
  writetoLog(comparing, true);
  std::fflush(stdout);
  return force;
}
