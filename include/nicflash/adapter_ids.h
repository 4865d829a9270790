// The adapter identity configuration built into the tool.
#pragma once

#include <array>
#include <cstdint>

// Pairs a numeric PCI device ID with its designation text. Designations repeat (0x7A10, 0x7A12 and
// 0x7A13 all give "3810"), so only deviceId can serve as a key.
struct ModelName {
  uint32_t deviceId;
  const char* designation;
};

// The table rows fill this struct by position, so swapping two members would still compile and
// exchange the IDs. The last row has subsystem vendor 0x1E77 beside vendor 0x1D2A, so one cannot
// stand in for the other.
struct NparMacModel {
  uint32_t vendorId;
  uint32_t deviceId;
  uint32_t subsystemVendorId;
  uint32_t subsystemId;
};

// The array sizes must change together with the rows below: a surplus row fails to compile, while
// a missing one leaves a zero ID or a null pointer at the end of its array.
struct AdapterIds {
  uint32_t chip_vendor_id;
  // Upper-case hexadecimal text without "0x", as in split_prefix_device_ids; the other device ID
  // members are numbers, so 0x7A10 is "7A10" here.
  std::array<const char*, 6> SUPDID;
  std::array<ModelName, 39> model_table;
  std::array<NparMacModel, 9> update_npar_mac_adapters;
  std::array<uint32_t, 2> min_driver_device_ids;
  const char* ptr_minimum_driver_level;
  uint32_t min_firmware_device_id;
  const char* ptr_minimum_firmware_level;  // nullptr: no minimum configured
  uint32_t yb_device_id;
  std::array<uint32_t, 4> yb_subsystem_ids;  // rules 1 to 4, in order
  std::array<const char*, 2> split_prefix_device_ids;
  const char* split_copper_prefix;
  const char* split_serdes_prefix;
  const char* split_marker;
  std::array<uint32_t, 2> short_ib_device_ids;
  uint32_t wol_device_id;
  std::array<uint32_t, 3> wol_subsystem_ids;
};

// The designated initialisers must follow the member order of AdapterIds. A member left out would
// become zero or null without an error.
inline constexpr AdapterIds kAdapterIds = {
    .chip_vendor_id = 0x1D2A,
    .SUPDID = {"7A10", "7A11", "7A18", "7A20", "7A21", "7A2C"},
    .model_table = {{
        {0x7A00, "3800"},  {0x7A01, "3801"},  {0x7A02, "3802"},  {0x7A03, "3803"},  {0x7A04, "3804"},
        {0x7A05, "3805"},  {0x7A06, "3806"},  {0x7A07, "3807"},  {0x7A08, "3808"},  {0x7A09, "3809"},
        {0x7A0A, "3802s"}, {0x7A0B, "3803s"}, {0x7A0C, "3806s"}, {0x7A10, "3810"},  {0x7A11, "3811s"},
        {0x7A12, "3810"},  {0x7A13, "3810"},  {0x7A14, "3811s"}, {0x7A15, "3811s"}, {0x7A18, "3818"},
        {0x7A19, "3818s"}, {0x7A20, "3820"},  {0x7A21, "3821"},  {0x7A22, "3820"},  {0x7A23, "3820"},
        {0x7A24, "3821s"}, {0x7A2C, "38100"}, {0x7A2D, "38100"}, {0x7A2E, "38100"}, {0x7A30, "3830"},
        {0x7A31, "3831"},  {0x7A32, "3830s"}, {0x7A33, "3831s"}, {0x7A40, "38400"}, {0x7A41, "38410"},
        {0x7A42, "38420"}, {0x7A43, "38430"}, {0x7A44, "38440"}, {0x7A45, "38450"},
    }},
    .update_npar_mac_adapters = {{
        {0x1D2A, 0x7A2C, 0x1D2A, 0x0C01},
        {0x1D2A, 0x7A2C, 0x1D2A, 0x0C02},
        {0x1D2A, 0x7A2C, 0x1D2A, 0x0C03},
        {0x1D2A, 0x7A2C, 0x1D2A, 0x0C04},
        {0x1D2A, 0x7A2C, 0x1D2A, 0x0C05},
        {0x1D2A, 0x7A20, 0x1D2A, 0x0C11},
        {0x1D2A, 0x7A20, 0x1D2A, 0x0C12},
        {0x1D2A, 0x7A20, 0x1D2A, 0x0C13},
        {0x1D2A, 0x7A20, 0x1E77, 0x0C14},
    }},
    .min_driver_device_ids = {0x7A10, 0x7A11},
    .ptr_minimum_driver_level = "1.6.6b",
    .min_firmware_device_id = 0x7A20,
    .ptr_minimum_firmware_level = nullptr,
    .yb_device_id = 0x7A2C,
    .yb_subsystem_ids = {0x0A51, 0x0A52, 0x0A53, 0x0A54},
    .split_prefix_device_ids = {"7A18", "7A21"},
    .split_copper_prefix = "38C",
    .split_serdes_prefix = "38S",
    .split_marker = "3818S",
    .short_ib_device_ids = {0x7A10, 0x7A11},
    .wol_device_id = 0x7A21,
    .wol_subsystem_ids = {0x0B61, 0x0B62, 0x0B63},
};
