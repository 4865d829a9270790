// Every command line the tool sends to the flash tool, in one place.
// The log path of ">>" redirections is szFwuplog.
#pragma once

#include <string>

// The flash tool's exit codes (raw wait status / 256); any other code is a failure.
inline constexpr int kToolDone = 0;
inline constexpr int kToolNoUpdateNeeded = 35;
inline constexpr int kToolNotWritten = 70;  // no update needed unless the write had to be forced
inline constexpr int kToolDoneAfterReboot = 95;
// What the shell gives when it cannot run the tool: not executable, or not found (also
// a missing interpreter or loader).
inline constexpr int kToolNotExecutable = 126;
inline constexpr int kToolNotFound = 127;

std::string cmdListAdapters(const std::string& tool);                        // "%s <q >devices"
std::string cmdListAdaptersToLog(const std::string& tool);                   // "%s <q >>%s"
std::string cmdDirListing(const std::string& tool, const std::string& mac);  // "%s %s dir >%s"
// The four upgrade forms: -F when forced, "nv.bak" when backup.
std::string cmdUpgrade(const std::string& tool, const std::string& mac, const std::string& option,
                       const std::string& imageFile, bool forced, bool backup);
std::string cmdShowVpdV0(const std::string& tool, const std::string& mac, const std::string& dumpFile);
// buildVersion is inserted as given; the caller quotes it for the shell when needed.
std::string cmdWriteVpdV0(const std::string& tool, const std::string& mac, const std::string& buildVersion);
std::string cmdShowVpdYb(const std::string& tool, const std::string& mac, int rule);  // rule 1..4
std::string cmdWriteVpdYb(const std::string& tool, const std::string& mac, const char* byteList);
std::string cmdDeleteIscsiCfg(const std::string& tool, const std::string& mac,
                              const char* cfgName);  // isb_cfg, isb_cfg2
// "%s %s cfg %s >>%s" with setting "-ipmi 0", "-ump 0", "-mgmt 0", "-mgmt 1", "-mfw_wol_speed 5".
std::string cmdConfig(const std::string& tool, const std::string& mac, const std::string& setting);
std::string cmdCrc(const std::string& tool, const std::string& mac);  // "%s %s crc <y >>%s"

// The text unchanged when it holds only letters, digits, ".", "_", "+" and "-"
// (or is empty); otherwise single-quoted for /bin/sh, embedded quotes escaped.
std::string shellQuoteIfNeeded(const std::string& text);
