// Checks that the package directory and the flash tool are safe to work with as root,
// shared by the run and by nicflash-package's check.
#pragma once

#include <string>
#include <vector>

// True for a name the run keeps a temporary file under: "q", "y", "devices", "nv.bak",
// "YB_Data1.log" to "YB_Data4.log", twelve hexadecimal digits (a listing file) and
// those followed by "_VPD_V0_Data1.log".
bool isTemporaryFileName(const std::string& name);

// The temporary names in `dir` that are a symbolic link, a FIFO, a socket, a device or a
// regular file with more than one link (a write through it reaches the other name),
// sorted. Other regular files and directories are not listed (a directory makes the
// write of its name fail, which the run reports).
std::vector<std::string> unsafeTemporaryFiles(const std::string& dir);

// True when another user could change what the directory holds: owned by neither root nor
// the effective user, or writable by group or others without the sticky bit.
bool directoryOthersCanChange(const std::string& dir);

// Every directory a lookup of the absolute `path` passes through, in order: "/" and each
// directory on the way, also those that hold a symbolic link met on the way, and then
// those of the link's target (links resolved as the system resolves them). Stops at the
// first component that is missing.
std::vector<std::string> directoriesOnTheWay(const std::string& path);

// True when `path` is, after following links, a regular file owned by root or by us
// and writable by neither its group nor others.
bool isTrustedTool(const char* path);

// The refusal lines of each group of package faults, for the current directory and the
// flash tool `toolPath` in it; empty when the group has none. Every line is a whole
// message, the control bytes of the names in it shown as ?.
// The first directory, on the way to the package directory or to the flash tool, that
// another user could change: at most one line.
std::vector<std::string> packageDirectoryFaults(const char* toolPath);
// A line for each unsafe temporary name in dir, sorted.
std::vector<std::string> temporaryNameFaults(const std::string& dir = ".");
// A flash tool that is not a regular file, or that others can change. A missing tool is
// not refused here: discovery reports it.
std::vector<std::string> flashToolFaults(const char* toolPath);

// One group of package faults: the results file's error for it and its lines (none when
// the group has no fault), for the current directory and the flash tool toolPath in it.
struct PackageFaultGroup {
  const char* error;
  std::vector<std::string> (*faults)(const char* toolPath);
};

// The groups in the order they are checked. Later groups assume the earlier ones passed:
// a tool is only judged in a package directory that nobody else can change.
const std::vector<PackageFaultGroup>& packageFaultGroups();
