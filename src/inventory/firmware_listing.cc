// Reads each adapter's NVRAM directory listing into its record: versions, model, flags.
#include "inventory/firmware_listing.h"

#include <cctype>
#include <cstdint>

#include "exec/command_runner.h"
#include "exec/piece_reader.h"
#include "exec/stop_signals.h"
#include "exec/tool_commands.h"
#include "log/update_log.h"
#include "nicflash/adapter_ids.h"

namespace {

constexpr const char* kUnknownModel = "unknown";

// A listing holding none of these has neither bootcode nor management firmware:
// nothing else in it is trusted.
constexpr const char* kGateNeedles[] = {"BC1", "MFW", "MFW1", "mfw1"};

constexpr const char* kMbaPci30 = "PCI30 MBA";
constexpr const char* kMbaHostPci30Clp = "HOSTPCI30_CLP MBA";
constexpr const char* kHostPci30Clp = "HOSTPCI30_CLP";

constexpr const char* kVersionSeparators = " -vXWI";

// One image type: its needles in the order tried and the field that takes its version.
struct FwTypeRow {
  const char* needles[4];
  std::string Device::*field;
  bool isMba;
};

const FwTypeRow kFwTypeRows[] = {
    {{" bc1 ", " BC1 "}, &Device::szBootCode, false},
    {{" mfw1 ", " MFW1 "}, &Device::szMFW, false},
    {{" ipmi ", " IPMI "}, &Device::szIPMI, false},
    {{" UMP "}, &Device::szUMP, false},
    {{" mba ", " MBA "}, &Device::szMBA, true},
    {{"NCSI", "NCSI_E", "NCSI_C", "NCSI_X"}, &Device::szNCSI, false},
    {{"ISCSI"}, &Device::szISCSI, false},
    {{"EFI"}, &Device::szEFI, false},
    {{"FCODE"}, &Device::szFCODE, false},
    {{"L2T"}, &Device::szL2T, false},
};

bool pieceContains(const std::string& piece, const char* needle) {
  return piece.find(needle) != std::string::npos;
}

bool isWhiteSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Leading white space skipped, stops at the first non-hex character, no digits gives 0.
// Saturates instead of wrapping, so an overlong text never lands on a table entry.
uint64_t readHexNumber(const char* text) {
  if (text == nullptr) return 0;
  while (isWhiteSpace(*text)) ++text;
  uint64_t value = 0;
  for (int digit; (digit = hexDigitValue(*text)) >= 0; ++text) {
    if (value > (UINT64_MAX >> 4)) return UINT64_MAX;
    value = (value << 4) | static_cast<uint64_t>(digit);
  }
  return value;
}

// The searches of one record's listing. Nothing runs between them, so the listing is read
// once and every search sees what a fresh read would; a listing that cannot be opened is
// searched through IsFwTypePresent, which reports it at every search.
struct ListingSearch {
  explicit ListingSearch(const Device& device) : device(device) {
    PieceReader reader(device.szMAC);
    readable = reader.isOpen();
    pieces = reader.readAll(kPieceLimit);
  }
  bool find(const char* needle, std::string* line) const {
    return readable ? findPieceContaining(pieces, needle, line) : IsFwTypePresent(&device, needle, line);
  }

  const Device& device;
  bool readable = false;
  std::vector<std::string> pieces;
};

bool anyGateNeedlePresent(const ListingSearch& listing) {
  std::string ignored;
  for (const char* needle : kGateNeedles) {
    if (listing.find(needle, &ignored)) return true;
  }
  return false;
}

// The first needle of the row found gives the line; none found leaves the field as it is.
bool findRowLine(const ListingSearch& listing, const FwTypeRow& row, std::string* line) {
  for (const char* needle : row.needles) {
    if (needle == nullptr) break;
    if (listing.find(needle, line)) return true;
  }
  return false;
}

void applyMbaFlags(Device& device, const std::string& line) {
  if (!pieceContains(line, kMbaPci30) && !pieceContains(line, kMbaHostPci30Clp)) device.bMbaNotPci30 = true;
  if (pieceContains(line, kHostPci30Clp)) device.bHostPci30Clp = true;
}

void readFwVersions(Device& device) {
  for (std::string Device::*field : {&Device::szMFW, &Device::szBootCode, &Device::szIPMI, &Device::szASF,
                                     &Device::szMBA, &Device::szUMP, &Device::szNCSI, &Device::szIMFW,
                                     &Device::szISCSI, &Device::szEFI, &Device::szFCODE, &Device::szL2T}) {
    device.*field = kNotAvailable;
  }
  device.bBootCodeMfw = false;
  convertDIDtoName(device.szDID.c_str(), device.szModel);

  const ListingSearch listing(device);
  if (!anyGateNeedlePresent(listing)) return;
  device.bBootCodeMfw = true;

  for (const FwTypeRow& row : kFwTypeRows) {
    std::string line;
    if (!findRowLine(listing, row, &line)) continue;
    if (row.isMba) applyMbaFlags(device, line);
    parseForVersion(line);
    device.*row.field = line;
  }
}

}  // namespace

void getFwVersions(DeviceHeadTail* list, const std::string& toolPath) {
  if (list == nullptr) return;
  for (Device* device = list->head; device != nullptr; device = device->next) {
    // After a stop signal the records are only released, never used: no further "dir".
    if (runInterrupted()) return;
    // A failed "dir" leaves an empty or stale listing; the searches below judge it.
    SYSTEM(cmdDirListing(toolPath, device->szMAC));
    readFwVersions(*device);
  }
}

bool IsFwTypePresent(const Device* device, const char* needle, std::string* lineOut) {
  return searchListing(device, needle, lineOut) == ListingAnswer::kFound;
}

ListingAnswer searchListing(const Device* device, const char* needle, std::string* lineOut) {
  if (device == nullptr || needle == nullptr) return ListingAnswer::kNotFound;
  PieceReader reader(device->szMAC);
  std::string piece;
  while (reader.next(kPieceLimit, &piece)) {
    if (pieceContains(piece, needle)) {
      if (lineOut != nullptr) *lineOut = piece;
      return ListingAnswer::kFound;
    }
  }
  // A directory in its place opens but cannot be read: that is no listing either.
  if (!reader.isOpen() || reader.failed()) {
    writetoLogf(true, "Error 9: Cannot access %s information file.\n", device->szMAC.c_str());
    return ListingAnswer::kUnreadable;
  }
  return ListingAnswer::kNotFound;
}

bool findPieceContaining(const std::vector<std::string>& pieces, const char* needle, std::string* lineOut) {
  if (needle == nullptr) return false;
  for (const std::string& piece : pieces) {
    if (pieceContains(piece, needle)) {
      if (lineOut != nullptr) *lineOut = piece;
      return true;
    }
  }
  return false;
}

void parseForVersion(std::string& text) {
  const std::string copy = text;
  // No separator at all: the line's first word is taken.
  size_t pos = copy.find_last_of(kVersionSeparators);
  pos = pos == std::string::npos ? 0 : pos + 1;
  while (pos < copy.size() && isWhiteSpace(copy[pos])) ++pos;
  size_t end = pos;
  while (end < copy.size() && !isWhiteSpace(copy[end])) ++end;
  // Kept whole even beyond the 14 characters of a version field: it is only shown.
  text = copy.substr(pos, end - pos);
}

void convertDIDtoName(const char* didText, std::string& modelOut) {
  const uint64_t id = readHexNumber(didText);
  for (const ModelName& row : kAdapterIds.model_table) {
    if (row.deviceId == id) {
      modelOut = row.designation;
      return;
    }
  }
  modelOut = kUnknownModel;
}
