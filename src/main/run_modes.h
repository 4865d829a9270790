// The run modes: one row per mode number, with its option texts, flags and operation.
#pragma once

enum class RunOperation {
  kUpdate,                 // version table, update sequence, wake-on-LAN setting, second look
  kVersionReport,          // "-v"
  kUsage,                  // "-?": usage text, nothing else
  kRefused,                // command line not accepted
  kDisableMfw,             // "-nomfw"
  kCrcCheck,               // "-crc"
  kNcsiSwitch,             // "-ncsienable" / "-ncsidisable"
  kDirReport,              // "-dir"
  kIscsiCfgVersionReport,  // "-iscsicfgversion"
};

struct RunMode {
  int mode;                // the number processCmdLine returns, 0..14
  const char* name;        // stable name of the run, as results files carry it
  const char* options[2];  // texts of a one-option command line (null when fewer)
  const char* pair[2];     // the two options accepted together, in either order
  RunOperation operation;
  bool silent;      // bSilent
  bool force;       // bForce
  bool iscsiFix;    // bool_iscsi_fix
  bool setNcsi;     // bool_set_ncsi
  bool ncsiEnable;  // the NCSI value of kNcsiSwitch
};

inline constexpr int kModeUpdate = 0;
inline constexpr int kModeUsage = 3;
inline constexpr int kModeRefused = 4;

// The row of a mode number; null outside 0..14.
const RunMode* runModeOf(int mode);

// Sets the four global run flags from the row (a flag the row leaves off is false).
void applyRunFlags(const RunMode& row);
