// The names of the files a run reads and keeps in the update package's directory, and
// of the flash tool and the management library it uses: one table for the tool, the
// simulator and the preview.
#pragma once

#include <cstddef>

// The maker's flash tool, run as "./vtrflsh2" from the package directory.
inline constexpr const char* kToolName = "vtrflsh2";
// The maker's management library, loaded by this name through the loader's search path.
inline constexpr const char* kZVmapiSoname = "libzvmapi.so.6";
// The package's build version: its first line, at most kBuildVersionLimit characters.
inline constexpr const char* kBuildVersionFile = "BuildVersion.txt";
inline constexpr size_t kBuildVersionLimit = 48;
// The package's checksum manifest and its signature.
inline constexpr const char* kManifestName = "SHA256SUMS";
inline constexpr const char* kSignatureName = "SHA256SUMS.minisig";

// Temporary files of a run, in the package directory.
inline constexpr const char* kListingAnswerFile = "q";  // "q\n" for the adapter listing's prompt
inline constexpr const char* kCrcAnswerFile = "y";      // "y\n" for the CRC check's confirmation
inline constexpr const char* kAdapterListFile = "devices";
inline constexpr const char* kBackupFile = "nv.bak";  // the NVRAM backup of an image write
// The vendor VPD show output of rules 1 to 4.
inline constexpr const char* kVendorVpdDumpFiles[] = {"YB_Data1.log", "YB_Data2.log", "YB_Data3.log",
                                                      "YB_Data4.log"};
// An adapter's NVRAM directory listing is named by its MAC address, twelve hexadecimal
// digits; its VPD-V0 dump by the MAC address followed by this suffix.
inline constexpr size_t kMacDigits = 12;
inline constexpr const char* kVpdV0DumpSuffix = "_VPD_V0_Data1.log";

// Every fixed temporary name; with the two MAC address forms, every name a run writes.
inline constexpr const char* kFixedTemporaryFiles[] = {
    kListingAnswerFile,     kCrcAnswerFile,         kAdapterListFile,       kBackupFile,
    kVendorVpdDumpFiles[0], kVendorVpdDumpFiles[1], kVendorVpdDumpFiles[2], kVendorVpdDumpFiles[3],
};

// The marker in /tmp that holds image writes back (its name only).
inline constexpr const char* kSkipMarker = "zvsupdbg-no-f-update.txt";
