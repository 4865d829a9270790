// The adapter function record and the list that every operation walks.
#pragma once

#include <cstdint>
#include <string>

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
  std::string szMFW = "NA";
  std::string szBootCode = "NA";
  std::string szIPMI = "NA";
  std::string szASF = "NA";
  std::string szMBA = "NA";
  std::string szUMP = "NA";
  std::string szNCSI = "NA";
  std::string szIMFW = "NA";
  std::string szISCSI = "NA";
  std::string szEFI = "NA";
  std::string szFCODE = "NA";
  std::string szL2T = "NA";
  std::string szModel = "unknown";
  std::string szDriverVer = "NA";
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
