// The management library's binary interface, as the tool uses it.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kZVmapiInfoVersion = 11;
inline constexpr uint32_t kZVmapiPartMacCorrected = 201;  // ZVmapiConfigNicPartMAC: reboot needed

// Adapter entry, filled as an array by ZVmapiGetAllPhyNic.
struct ZV_PHY_NIC_ENTRY {
  uint8_t reserved0[4];
  uint32_t handle;  // passed to ZVmapiGetPhyNic
  uint8_t reserved1[308];
  uint32_t driverState;  // zero: no driver version known
  char macAddress[40];
  char driverVersion[92];
};
static_assert(sizeof(ZV_PHY_NIC_ENTRY) == 452);
static_assert(offsetof(ZV_PHY_NIC_ENTRY, handle) == 4);
static_assert(offsetof(ZV_PHY_NIC_ENTRY, driverState) == 316);
static_assert(offsetof(ZV_PHY_NIC_ENTRY, macAddress) == 320);
static_assert(offsetof(ZV_PHY_NIC_ENTRY, driverVersion) == 360);

// Adapter information record, filled by ZVmapiGetPhyNic.
struct ZV_ADAPTER_INFO_EX {
  uint32_t structVersion;  // set to 11 by the caller
  uint8_t reserved0[8];
  uint32_t partMacValue;  // names the function to ZVmapiConfigNicPartMAC
  uint8_t reserved1[444];
  uint32_t vendorId;
  uint32_t deviceId;
  uint32_t subsystemVendorId;
  uint32_t subsystemId;
  uint8_t reserved2[84];
  uint32_t busNumber;
  uint32_t deviceNumber;
  uint32_t functionNumber;
  uint8_t reserved3[772];
};
static_assert(sizeof(ZV_ADAPTER_INFO_EX) == 1344);
static_assert(offsetof(ZV_ADAPTER_INFO_EX, partMacValue) == 12);
static_assert(offsetof(ZV_ADAPTER_INFO_EX, vendorId) == 460);
static_assert(offsetof(ZV_ADAPTER_INFO_EX, deviceId) == 464);
static_assert(offsetof(ZV_ADAPTER_INFO_EX, subsystemVendorId) == 468);
static_assert(offsetof(ZV_ADAPTER_INFO_EX, subsystemId) == 472);
static_assert(offsetof(ZV_ADAPTER_INFO_EX, busNumber) == 560);
static_assert(offsetof(ZV_ADAPTER_INFO_EX, deviceNumber) == 564);
static_assert(offsetof(ZV_ADAPTER_INFO_EX, functionNumber) == 568);

// The library's functions, looked up by name. Every status is 0 on success.
struct ZVmapi {
  uint32_t (*ZVmapiInitialize)();
  uint32_t (*ZVmapiUninitialize)();
  uint32_t (*ZVmapiGetNumPhyNic)(uint32_t* count);
  uint32_t (*ZVmapiGetAllPhyNic)(void* entries, uint32_t count);
  uint32_t (*ZVmapiGetPhyNic)(uint32_t handle, void* info);
  uint32_t (*ZVmapiGetNumPhyNicEx)(uint32_t* count);
  uint32_t (*ZVmapiGetAllPhyNicHandles)(uint32_t* handles, uint32_t count);
  uint32_t (*ZVmapiConfigNicPartMAC)(uint32_t value);
};
