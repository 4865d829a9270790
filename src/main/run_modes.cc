// The table of run modes, in mode order.
#include "main/run_modes.h"

#include "nicflash/globals.h"

namespace {

using Op = RunOperation;

// clang-format off
constexpr RunMode kRunModes[] = {
    // mode name                           options                            pair              operation                   silent force  iscsi  ncsi   enable
    {0,  "update",                      {nullptr, nullptr},                {nullptr, nullptr}, Op::kUpdate,                false, false, false, false, false},
    {1,  "silent-update",               {"-s", nullptr},                   {nullptr, nullptr}, Op::kUpdate,                true,  false, false, false, false},
    {2,  "version-report",              {"-v", nullptr},                   {nullptr, nullptr}, Op::kVersionReport,         false, false, false, false, false},
    {3,  "usage",                       {"-?", nullptr},                   {nullptr, nullptr}, Op::kUsage,                 false, false, false, false, false},
    {4,  "invalid-command-line",        {nullptr, nullptr},                {nullptr, nullptr}, Op::kRefused,               false, false, false, false, false},
    {5,  "disable-management-firmware", {"-nomfw", nullptr},               {nullptr, nullptr}, Op::kDisableMfw,            false, false, false, false, false},
    {6,  "crc-check",                   {"-crc", nullptr},                 {nullptr, nullptr}, Op::kCrcCheck,              false, false, false, false, false},
    {7,  "forced-update",               {"-force", "-f"},                  {nullptr, nullptr}, Op::kUpdate,                false, true,  false, false, false},
    {8,  "silent-forced-update",        {nullptr, nullptr},                {"-s", "-force"},   Op::kUpdate,                true,  true,  false, false, false},
    {9,  "ncsi-enable",                 {"-ncsienable", nullptr},          {nullptr, nullptr}, Op::kNcsiSwitch,            false, false, false, true,  true},
    {10, "ncsi-disable",                {"-ncsidisable", nullptr},         {nullptr, nullptr}, Op::kNcsiSwitch,            false, false, false, true,  false},
    {11, "iscsi-cfg-update",            {"-iscsicfgupdate", nullptr},      {nullptr, nullptr}, Op::kUpdate,                false, true,  true,  false, false},
    {12, "dir-report",                  {"-dir", nullptr},                 {nullptr, nullptr}, Op::kDirReport,             false, false, false, false, false},
    {13, "iscsi-cfg-version-report",    {"-iscsicfgversion", nullptr},     {nullptr, nullptr}, Op::kIscsiCfgVersionReport, false, false, false, false, false},
    // The same run as mode 7 under another option.
    {14, "forced-update",               {"-vrncsi", nullptr},              {nullptr, nullptr}, Op::kUpdate,                false, true,  false, false, false},
};
// clang-format on

constexpr int kModeCount = static_cast<int>(sizeof(kRunModes) / sizeof(kRunModes[0]));

// Evaluated by the compiler, so the table costs no check at run time. With rows 7 and 8 swapped,
// for example, i = 7 would meet mode 8 and the result would be false.
constexpr bool rowsInModeOrder() {
  for (int i = 0; i < kModeCount; ++i) {
    if (kRunModes[i].mode != i) return false;
  }
  return true;
}
// runModeOf uses the mode as an array index, so a row inserted or moved without renumbering would
// run another mode's operation; this stops the build instead.
static_assert(rowsInModeOrder(), "row N of the run mode table is mode N");

}  // namespace

// The null past the last row is what ends the search loops in oneOptionMode and pairMode: with 15
// rows, modes 0 to 14 give a row and 15 gives null. The pointer refers to the static table, so it
// stays valid for the whole run.
const RunMode* runModeOf(int mode) { return mode >= 0 && mode < kModeCount ? &kRunModes[mode] : nullptr; }

// Overwrites all four flags, so nothing set earlier survives. runMode calls it before the banner,
// because writetoLog looks at bSilent on each call; a refused command line returns before this, so
// its error does not depend on a row's silent flag.
void applyRunFlags(const RunMode& row) {
  bSilent = row.silent;
  bForce = row.force;
  bool_iscsi_fix = row.iscsiFix;
  // True for both mode 9 and mode 10; the direction is not kept in a flag, runReport passes
  // row.ncsiEnable on itself.
  bool_set_ncsi = row.setNcsi;
}
