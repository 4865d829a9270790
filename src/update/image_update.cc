// Writing one firmware image of one adapter with the flash tool's upgrade command.
#include "update/image_update.h"

#include <strings.h>

#include <cstdio>
#include <optional>
#include <string>

#include "base/file_checks.h"
#include "base/text_format.h"
#include "exec/command_runner.h"
#include "exec/tool_commands.h"
#include "exec/tool_results.h"
#include "inventory/firmware_listing.h"
#include "log/run_results.h"
#include "log/update_log.h"
#include "nicflash/adapter_ids.h"
#include "nicflash/globals.h"
#include "nicflash/package_files.h"
#include "nicflash/results_words.h"
#include "update/build_stamp.h"
#include "verify/hashed_file.h"

namespace {

constexpr const char* kImageSuffix = ".bin";
constexpr const char* kMbaType = "mba";
constexpr const char* kMbaFcodeBody = "mbaf";
// Spellings of the FCODE image in a listing, searched in this order.
constexpr const char* kFcodeNeedles[] = {"fcode", "Fcode", "FCODE"};
constexpr const char* kBootCodeType = "bc";
constexpr const char* kMfwType = "mfw1";
constexpr const char* kIbType = "ib";
constexpr const char* kShortIbOption = "ib";
constexpr const char* kLongIbOption = "ib_ipv4n6";

constexpr const char* kFailedMarker = "\t---> Update failed\n";
constexpr const char* kChangedAfterVerification =
    " !!! Error updating %s firmware on device %s using file %s. The file changed after the package was "
    "verified !!!\n\n";
// Image results of the results file where no command ran.

bool sameText(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

bool listingHolds(const Device* dev, const char* needle) {
  std::string line;
  return IsFwTypePresent(dev, needle, &line);
}

// The two split device IDs name their images by board variant, SerDes or copper, which
// only the listing tells: none when it cannot be read, since a guess writes the wrong image.
std::optional<std::string> imagePrefix(const Device* dev) {
  for (const char* splitId : kAdapterIds.split_prefix_device_ids) {
    if (!sameText(dev->szDID.c_str(), splitId)) continue;
    std::string line;
    switch (searchListing(dev, kAdapterIds.split_marker, &line)) {
      case ListingAnswer::kFound:
        return kAdapterIds.split_serdes_prefix;
      case ListingAnswer::kNotFound:
        return kAdapterIds.split_copper_prefix;
      case ListingAnswer::kUnreadable:
        return std::nullopt;
    }
  }
  return dev->szDID;
}

std::string imageBody(const Device* dev, const char* type) {
  if (!sameText(type, kMbaType)) return type;
  for (const char* needle : kFcodeNeedles) {
    if (listingHolds(dev, needle)) return kMbaFcodeBody;
  }
  return type;
}

std::string optionName(const Device* dev, const char* type) {
  if (!sameText(type, kIbType)) return type;
  for (uint32_t shortId : kAdapterIds.short_ib_device_ids) {
    if (dev->did == shortId) return kShortIbOption;
  }
  return kLongIbOption;
}

std::string failureLine(const char* type, const Device* dev, const std::string& file) {
  return strprintf(" !!! Error updating %s firmware on device %s using file %s !!!\n\n", type,
                   dev->szMAC.c_str(), file.c_str());
}

// Successes go to the log first, failures to the console first.
bool judgeExitCode(int code, bool stampForce, const char* type, const Device* dev, const std::string& file) {
  const char* logLine = nullptr;
  const char* consoleLine = nullptr;
  switch (code) {
    case kToolDone:
      logLine = "*** Update successful ***\n\n";
      consoleLine = "\t---> Update successful\n";
      break;
    case kToolNoUpdateNeeded:
      logLine = "*** No update needed ***\n\n";
      consoleLine = "\t---> No update needed\n";
      break;
    case kToolNotWritten:
      // The tool declined an unforced write; after a stamp force that is a failure.
      if (!stampForce) {
        logLine = "*** No update needed because need_to_force_update=0 ***\n\n";
        consoleLine = "\t---> No update needed\n";
      }
      break;
    case kToolDoneAfterReboot:
      logLine = "*** Update successful, reboot needed ***\n\n";
      consoleLine = "\t---> Update successful, reboot needed \n";
      break;
    default:
      break;
  }
  if (logLine == nullptr) {
    consoleUnlessSilent(kFailedMarker);
    writetoLog(failureLine(type, dev, file), false);
    return false;
  }
  writetoLog(logLine, false);
  consoleUnlessSilent(consoleLine);
  return true;
}

// A verified package's image as it is right before its write: hashed from the descriptor
// it was opened by (no link followed), which must give the manifest's digest. The results
// get the digest measured, whatever it is.
bool stillAsVerified(const std::string& imageFile, ResultImage* record, HashedFile* hashed) {
  if (!hashWithoutFollowing(imageFile, hashed)) return false;
  record->sha256 = hashed->sha256;
  return verifiedDigestOf(imageFile) == hashed->sha256;
}

void tellChangedAfterVerification(const char* type, const Device* dev, const std::string& file) {
  consoleUnlessSilent(kFailedMarker);
  writetoLog(strprintf(kChangedAfterVerification, type, dev->szMAC.c_str(), file.c_str()), false);
}

}  // namespace

bool updateFirmware(Device* dev, const char* type, const char* toolPath) {
  if (dev == nullptr || type == nullptr || toolPath == nullptr) return false;

  const bool stampForce = isDeviceToBeUpdatedForVPDV0Comparison(dev, toolPath);
  const bool mbaForce = sameText(type, kMbaType) && (dev->bMbaNotPci30 || dev->bHostPci30Clp);
  const bool typeForce = sameText(type, kMfwType) || sameText(type, kIbType);
  const std::optional<std::string> prefix = imagePrefix(dev);  // the listing searches run in this order
  const std::string option = optionName(dev, type);
  if (!prefix) {
    consoleUnlessSilent(kFailedMarker);
    writetoLog(
        strprintf(" !!! Error updating %s firmware on device %s: the board variant cannot be read from "
                  "its listing !!!\n\n",
                  type, dev->szMAC.c_str()),
        false);
    recordImage(dev, {option, "", bForce || stampForce || mbaForce || typeForce, kImageBoardVariantUnknown,
                      std::nullopt});
    deleteFile(kBackupFile);
    return false;
  }
  const std::string imageFile = *prefix + imageBody(dev, type) + kImageSuffix;
  // What the results file tells, also when no command runs.
  ResultImage record{option, imageFile, bForce || stampForce || mbaForce || typeForce, "", std::nullopt};

  writetoLog(strprintf("Updating %s using file %s", dev->szMAC.c_str(), imageFile.c_str()), true);
  writetoLog("\n", false);
  std::fflush(stdout);

  if (!fileExist(imageFile.c_str())) {
    consoleUnlessSilent(kFailedMarker);
    writetoLog(strprintf(" !!! Error updating %s firmware on device %s using file %s. File not found !!!\n\n",
                         type, dev->szMAC.c_str(), imageFile.c_str()),
               false);
    record.result = kImageFileMissing;
    recordImage(dev, record);
    deleteFile(kBackupFile);
    return false;
  }

  // This narrows the window against another root process that swaps the image after the
  // verification; the flash tool still reads it by name.
  const bool verified = packageWasVerified();
  HashedFile hashed;
  if (verified && !stillAsVerified(imageFile, &record, &hashed)) {
    tellChangedAfterVerification(type, dev, imageFile);
    record.result = kImageChangedAfterVerification;
    recordImage(dev, record);
    deleteFile(kBackupFile);
    return false;
  }

  const bool backup = !dev->bBootCodeMfw || sameText(type, kBootCodeType);

  // The stamp force acts through bForce for this one command line only.
  const bool savedForce = bForce;
  if (stampForce) bForce = true;
  const bool forced = bForce || mbaForce || typeForce;
  const std::string command = cmdUpgrade(toolPath, dev->szMAC, option, imageFile, forced, backup);
  bForce = savedForce;

  bool skipped = false;
  const int code = convert_return_code(SYSTEM(command.c_str(), &skipped));
  bool result = judgeExitCode(code, stampForce, type, dev, imageFile);
  if (skipped) {
    record.result = kImageSkippedByMarker;
    recordSkipMarkerHeld();
  } else {
    record.result = imageResult(code, stampForce);
    record.toolExitCode = code;
    if (code == kToolDoneAfterReboot) recordRebootRequired();
    // Another file under the name by the end of the write: what the tool wrote is unknown.
    if (verified && !isStillTheHashedFile(imageFile, hashed)) {
      tellChangedAfterVerification(type, dev, imageFile);
      record.result = kImageChangedAfterVerification;
      result = false;
    }
  }
  recordImage(dev, record);
  deleteFile(kBackupFile);
  return result;
}
