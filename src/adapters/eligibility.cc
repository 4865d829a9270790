// Driver and firmware eligibility of an adapter function for an update.
#include "adapters/eligibility.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "nicflash/adapter_ids.h"

namespace {

// Only the first characters of the bootcode level are compared with the minimum.
constexpr size_t kFirmwareLevelChars = 3;

// The listing prints the device ID in hexadecimal; read it the way strtoul does.
unsigned long deviceIdOf(const Device* dev) { return std::strtoul(dev->szDID.c_str(), nullptr, 16); }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Numbers of any length, compared by value without converting them.
int compareDecimals(std::string_view a, std::string_view b) {
  a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
  b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

int compareIgnoringCase(std::string_view a, std::string_view b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    auto ca = static_cast<unsigned char>(lowerAscii(a[i]));
    auto cb = static_cast<unsigned char>(lowerAscii(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// One dot-separated part: its leading number (none reads as 0) first, then the rest.
int comparePart(std::string_view a, std::string_view b) {
  size_t aDigits = std::min(a.find_first_not_of("0123456789"), a.size());
  size_t bDigits = std::min(b.find_first_not_of("0123456789"), b.size());
  int order = compareDecimals(a.substr(0, aDigits), b.substr(0, bDigits));
  if (order != 0) return order;
  return compareIgnoringCase(a.substr(aDigits), b.substr(bDigits));
}

// Cuts the next dot-separated part off `text`; false when no part is left.
bool nextPart(std::string_view* text, bool* more, std::string_view* part) {
  if (!*more) return false;
  size_t dot = text->find('.');
  *part = text->substr(0, dot);
  *more = dot != std::string_view::npos;
  text->remove_prefix(*more ? dot + 1 : text->size());
  return true;
}

}  // namespace

int compareDriverVersions(const char* a, const char* b) {
  std::string_view restA = a != nullptr ? a : "";
  std::string_view restB = b != nullptr ? b : "";
  bool moreA = true;
  bool moreB = true;
  for (;;) {
    std::string_view partA;
    std::string_view partB;
    bool hasA = nextPart(&restA, &moreA, &partA);
    bool hasB = nextPart(&restB, &moreB, &partB);
    if (!hasA || !hasB) return hasA == hasB ? 0 : (hasA ? 1 : -1);
    int order = comparePart(partA, partB);
    if (order != 0) return order;
  }
}

int is_valid_driver(const Device* dev) {
  if (dev == nullptr || isNotAvailable(dev->szDriverVer)) return 2;
  const auto& ids = kAdapterIds.min_driver_device_ids;
  if (std::find(ids.begin(), ids.end(), deviceIdOf(dev)) == ids.end()) return 0;
  // Compared as versions: "1.6.10" is newer than the minimum "1.6.6b", not older.
  return compareDriverVersions(kAdapterIds.ptr_minimum_driver_level, dev->szDriverVer.c_str()) > 0 ? 1 : 0;
}

int is_valid_firmware(const Device* dev) {
  if (dev == nullptr || (isNotAvailable(dev->szBootCode) && isNotAvailable(dev->szMFW))) return 2;
  if (deviceIdOf(dev) != kAdapterIds.min_firmware_device_id) return 0;
  const char* minimum = kAdapterIds.ptr_minimum_firmware_level;
  if (minimum == nullptr) return 0;
  return strncasecmp(minimum, dev->szBootCode.c_str(), kFirmwareLevelChars) > 0 ? 1 : 0;
}
