// The read-only reports over the device list: versions, iSCSI configurations, listings.
#include "inventory/reports.h"

#include <string>

#include "exec/piece_reader.h"
#include "inventory/firmware_listing.h"
#include "log/update_log.h"

namespace {

constexpr const char* kVersionHead =
    "\n    ADAPTER MAC    \tBOOT\tMFW\tIPMI\tASF\tPXE\tUMP\tNCSI\tiSCSI\tEFI\tIMFW\tL2\t\tBUS:DEVICE:FUNC\n";
constexpr const char* kVersionRule =
    "-------------------\t----\t----\t----\t---\t---\t---\t---\t---\t---\t---\t---\t\t---\n";

// The trailing blank keeps the first configuration's needles off the "...2" lines.
constexpr const char* kIscsiCfgNeedles[] = {"isb_cfg ", "ISB_CFG "};
constexpr const char* kIscsiCfg2Needles[] = {"isb_cfg2 ", "ISB_CFG2 "};

void writeVersionRow(const Device& d) {
  // The PCI numbers print signed: a bus never supplied (0xFFFFFFFF) shows as -1.
  writetoLogf(true, "%s (%s)\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t\t%d:%d:%d\n", d.szMAC.c_str(),
              d.szModel.c_str(), d.szBootCode.c_str(), d.szMFW.c_str(), d.szIPMI.c_str(), d.szASF.c_str(),
              d.szMBA.c_str(), d.szUMP.c_str(), d.szNCSI.c_str(), d.szISCSI.c_str(), d.szEFI.c_str(),
              d.szIMFW.c_str(), d.szL2T.c_str(), static_cast<int>(d.busNo), static_cast<int>(d.devNo),
              static_cast<int>(d.funcNo));
}

// The version of the first needle found, in the order given.
bool findIscsiCfgVersion(const Device& device, const char* const (&needles)[2], std::string* version) {
  for (const char* needle : needles) {
    if (IsFwTypePresent(&device, needle, version)) {
      parseForVersion(*version);
      return true;
    }
  }
  return false;
}

}  // namespace

void displayFwVersions(const DeviceHeadTail* list) {
  writetoLog(kVersionHead, true);
  writetoLog(kVersionRule, true);
  if (list == nullptr) return;
  for (const Device* device = list->head; device != nullptr; device = device->next) writeVersionRow(*device);
}

void display_iscsicfg_versions(const DeviceHeadTail* list) {
  if (list == nullptr) return;
  for (const Device* device = list->head; device != nullptr; device = device->next) {
    std::string version;
    if (findIscsiCfgVersion(*device, kIscsiCfgNeedles, &version)) {
      writetoLogf(true, "ISB_CFG  version for %s is %s\n", device->szMAC.c_str(), version.c_str());
    }
    if (findIscsiCfgVersion(*device, kIscsiCfg2Needles, &version)) {
      writetoLogf(true, "ISB_CFG2 version for %s is %s\n", device->szMAC.c_str(), version.c_str());
    }
  }
}

void perform_dir_command(const DeviceHeadTail* list) {
  // Shows the listings the preceding discovery wrote; no tool command runs here.
  if (list == nullptr) return;
  for (const Device* device = list->head; device != nullptr; device = device->next) {
    write_device_info_file_to_log(device->szMAC.c_str(), true);
  }
}

void write_device_info_file_to_log(const char* fileName, bool toConsole) {
  if (fileName == nullptr) return;
  PieceReader reader(fileName);
  if (!reader.isOpen()) {
    // The failure is shown even when the copy itself goes to the log only.
    writetoLogf(true, "Error 9: Cannot access %s information file.\n", fileName);
    return;
  }
  writetoLogf(toConsole, "\n\nDirectory information for %s\n", fileName);
  std::string piece;
  while (reader.next(kPieceLimit, &piece)) writetoLog(piece, toConsole);
}
