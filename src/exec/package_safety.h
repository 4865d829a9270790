// Checks that the package directory and the flash tool are safe to work with as root.
#pragma once

#include <string>
#include <vector>

// True for a name the run keeps a temporary file under: "q", "y", "devices", "nv.bak",
// "YB_Data1.log" to "YB_Data4.log", twelve hexadecimal digits (a listing file) and
// those followed by "_VPD_V0_Data1.log".
bool isTemporaryFileName(const std::string& name);

// The temporary names in `dir` that are a symbolic link, a FIFO, a socket or a device,
// sorted. Regular files and directories are not listed (a directory makes the write
// of its name fail, which the run reports).
std::vector<std::string> unsafeTemporaryFiles(const std::string& dir);

// What stops a run before "q" is written.
enum class PackageRefusal { none, unsafeTemporaryFile, untrustedTool };

// Checks the package directory (the current one) and the flash tool `toolPath` when it
// exists; reports every fault to the log and, unless silent, the console. A missing
// tool is not refused here: discovery reports it.
PackageRefusal checkPackage(const char* toolPath);
