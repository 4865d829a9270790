// Building the device list from the flash tool's adapter listing.
#include "adapters/discovery.h"

#include <cctype>
#include <new>
#include <string_view>

#include "adapters/device_list.h"
#include "base/file_checks.h"
#include "base/text_format.h"
#include "exec/command_runner.h"
#include "exec/piece_reader.h"
#include "exec/stop_signals.h"
#include "exec/tool_commands.h"
#include "inventory/firmware_listing.h"
#include "log/update_log.h"
#include "nicflash/adapter_ids.h"
#include "nicflash/package_files.h"

namespace {

constexpr const char* kHeaderNeedle = " MAC ";
constexpr const char* kEndMarker = "Quit";
// The tool prints an index, the device ID and the MAC address. A device ID or MAC longer
// than the record holds is not a listing entry (a cut MAC would name another adapter), so
// its line is skipped. The index is never used, so its width does not matter: a machine
// with a hundred functions or more still gets every one of them.
constexpr size_t kMaxDidLength = 9;
constexpr size_t kMaxMacLength = 14;

// Whole-token tests, so that a token with an embedded NUL never passes on a prefix.
bool isSupportedDid(std::string_view did) {
  for (const char* supported : kAdapterIds.SUPDID) {
    if (did == supported) return true;
  }
  return false;
}

bool isValidMac(std::string_view mac) {
  bool nonZero = false;
  for (char c : mac) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    if (c != '0') nonZero = true;
  }
  return nonZero;
}

std::vector<std::string> splitTokens(const std::string& line, size_t maxTokens) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < line.size() && tokens.size() < maxTokens) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

// One adapter line of the device section; false when it is not an acceptable entry.
bool parseAdapterLine(const std::string& line, ListedAdapter* out) {
  std::vector<std::string> tokens = splitTokens(line, 3);
  if (tokens.size() < 3) return false;
  if (tokens[1].size() > kMaxDidLength || tokens[2].size() > kMaxMacLength) return false;
  if (!isSupportedDid(tokens[1]) || !isValidMac(tokens[2])) return false;
  out->did = tokens[1];
  out->mac = tokens[2];
  return true;
}

void copyListingToLog(PieceReader& reader) {
  writetoLog("\n", false);
  std::string piece;
  while (reader.next(kPieceLimit, &piece)) writetoLog(piece, false);
  writetoLog("\n", false);
}

}  // namespace

std::string flashToolPath() { return std::string("./") + kToolName; }

bool setZEKOtool(const char* family, std::string& toolPath) {
  toolPath = flashToolPath();
  if (!fileExist(toolPath.c_str())) {
    writetoLogf(true, "\nError! Unable to locate Korvane %s tool (%s).\n", family, toolPath.c_str());
    return false;
  }
  return true;
}

bool is_did_supported(const char* didText) { return isSupportedDid(didText); }

bool is_valid_mac_address(const char* macText) { return isValidMac(macText); }

std::vector<ListedAdapter> parseAdapterListing(const std::vector<std::string>& pieces) {
  std::vector<ListedAdapter> adapters;
  size_t i = 0;
  while (i < pieces.size() && pieces[i].find(kHeaderNeedle) == std::string::npos) ++i;
  // Past the header and the separator line that follows it.
  i += 2;
  for (; i < pieces.size(); ++i) {
    if (pieces[i].find(kEndMarker) != std::string::npos) break;
    ListedAdapter adapter;
    if (parseAdapterLine(pieces[i], &adapter)) adapters.push_back(adapter);
  }
  return adapters;
}

DeviceHeadTail* getDevices(const char* family, std::string& toolPath) {
  if (!setZEKOtool(family, toolPath)) return nullptr;

  DeviceHeadTail* list = new (std::nothrow) DeviceHeadTail;
  if (list == nullptr) {
    writetoLogf(true, "Error! Unable to build %s device list.\n", family);
    return nullptr;
  }

  // The shell's codes for a tool it could not start; the listing is then empty.
  int code = convert_return_code(SYSTEM(cmdListAdapters(toolPath)));
  // A stop signal: no second listing and no "dir" command; only the listing file goes.
  if (runInterrupted()) {
    deleteFile(kAdapterListFile);
    delete list;
    return nullptr;
  }
  if (code == kToolNotExecutable || code == kToolNotFound) {
    writeRefusalLine(
        strprintf("Error! The flash tool %s could not be run (return code %d).\n", toolPath.c_str(), code),
        false);
  }
  std::vector<std::string> pieces;
  {
    PieceReader reader(kAdapterListFile);
    if (!reader.isOpen()) {
      SYSTEM(cmdListAdaptersToLog(toolPath));
      writetoLogf(true, "Error! Cannot create temporary file for %s devices.\n", family);
      delete list;
      return nullptr;
    }
    copyListingToLog(reader);
    reader.rewind();
    pieces = reader.readAll(kPieceLimit);
  }
  for (const ListedAdapter& adapter : parseAdapterListing(pieces)) {
    addDevicetoList(list, adapter.did.c_str(), adapter.mac.c_str(), kNoBus);
  }
  deleteFile(kAdapterListFile);

  if (getDeviceCount(list) == 0) {
    writetoLogf(true, "\nWarning. No Korvane %s adapters found.\n", family);
    delete list;
    return nullptr;
  }
  getFwVersions(list, toolPath);
  return list;
}
