// The adapter function record and the list that every operation walks.
#pragma once

#include <strings.h>

#include <cstdint>
#include <string>

// The text of a version or driver field with no value.
inline constexpr const char* kNotAvailable = "NA";

// The update sequence and the eligibility rules read "NA" in any case as no value.
inline bool isNotAvailable(const std::string& text) { return strcasecmp(text.c_str(), kNotAvailable) == 0; }
// The management firmware disable and the NCSI switch skip only "NA" itself.
inline bool isExactlyNotAvailable(const std::string& text) { return text == kNotAvailable; }

// Bus number of a record the management library has not completed (printed as -1).
inline constexpr uint32_t kNoBus = 0xFFFFFFFF;

// One adapter function, identified by its MAC address. Version texts hold "NA"
// when the image is absent or unknown; szDriverVer "NA" means the adapter is down.
struct Device {
  std::string szDID;  // device ID exactly as the adapter listing prints it
  uint32_t did = 0;   // PCI IDs and numbers, from the management library
  uint32_t vid = 0;
  uint32_t ssid = 0;
  uint32_t svid = 0;
  uint32_t busNo = kNoBus;
  uint32_t funcNo = 0;
  uint32_t devNo = 0;
  std::string szMAC;  // selects the adapter in tool commands; names its listing file
  std::string szMFW = kNotAvailable;
  std::string szBootCode = kNotAvailable;
  std::string szIPMI = kNotAvailable;
  std::string szASF = kNotAvailable;
  std::string szMBA = kNotAvailable;
  std::string szUMP = kNotAvailable;
  std::string szNCSI = kNotAvailable;
  std::string szIMFW = kNotAvailable;
  std::string szISCSI = kNotAvailable;
  std::string szEFI = kNotAvailable;
  std::string szFCODE = kNotAvailable;
  std::string szL2T = kNotAvailable;
  std::string szModel = "unknown";
  std::string szDriverVer = kNotAvailable;
  bool bBootCodeMfw = false;
  bool bMbaNotPci30 = false;
  bool bHostPci30Clp = false;
  Device* next = nullptr;
};

// Singly linked list in adapter listing order. The list owns its records;
// release them with emptyList (src/adapters/device_list.h).
struct DeviceHeadTail {
  Device* head = nullptr;
  Device* tail = nullptr;
};
