// The process exit statuses a fleet tool acts on, and the update sequence's early end.
#pragma once

inline constexpr int kExitOk = 0;
// Refused command line, reboot request, a link or special file at a temporary name, a
// flash tool others can change, "q" not written, library completion failed, a failed
// image write or corrupted firmware, an update that ended early, a failed command of a
// configuration mode ("-nomfw", "-ncsienable", "-ncsidisable").
inline constexpr int kExitFailed = 1;
inline constexpr int kExitNoAdapters = 171;    // discovery gave no adapter list
inline constexpr int kExitAdapterState = 172;  // downlevel driver, adapter down, firmware too old

// What updateDevices returns when the package build version is unreadable; never an exit status.
inline constexpr int kUpdateEndedEarly = -1;
