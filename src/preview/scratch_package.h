// The scratch package each host's run works in: a writable directory of the host's own
// /tmp with the manifest made for it and whatever the run writes. The program, the
// simulated tool and library, and every package file the run gets are bound into it
// read-only, showing the same owner, mode, size and content as a copy would; each is
// copied only where a bind cannot show that.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "preview/sandbox.h"

namespace preview {

// Everything the run writes lives in its host's own /tmp and vanishes with it.
inline constexpr const char* kScratch = "/tmp/nicflash-preview";
inline constexpr const char* kScratchPackage = "/tmp/nicflash-preview/package";
inline constexpr const char* kScratchLibrary = "/tmp/nicflash-preview/lib";
inline constexpr const char* kMachineFile = "/tmp/nicflash-preview/machine.txt";
inline constexpr const char* kStateDir = "/tmp/nicflash-preview/state";
inline constexpr const char* kConsoleFile = "/tmp/nicflash-preview/console.txt";
inline constexpr const char* kStderrFile = "/tmp/nicflash-preview/stderr.txt";
// Where a sandbox keeps the package files its hosts bind: in the sandbox's own /tmp,
// which each host's /tmp covers.
inline constexpr const char* kStashDir = "/tmp/nicflash-preview-stash";

// One file of the scratch package.
struct ScratchFile {
  std::string path;  // below kScratch
  mode_t mode = 0;
  int fd = -1;     // copied from this descriptor; -1 when bound
  int stash = -1;  // bound from this entry of the stash; -1 when copied
};

// What every host's scratch package of one sandbox is made of.
struct StagedPackage {
  std::vector<ScratchFile> files;
  int stagingFd = -1;         // the stash, for the sandbox program to bind; -1 when empty
  long long copiedBytes = 0;  // what the copies take of a host's /tmp
};

// As root, in the process about to become the sandbox program: opens the files a scratch
// package copies and mounts the ones it binds into a stash of that process's own mount
// namespace, each mapped so that its owner shows as the sandbox's root. Nothing is bound
// without root or where the file system cannot map owners: then the file is copied, and
// each host's run sees the same.
bool stageScratchPackage(const SandboxSetup& setup, StagedPackage* staged, std::string* err);

// The files as the helper's arguments (one each), and back; false when one is not.
std::string scratchFileArgument(const ScratchFile& file);
bool parseScratchFile(const std::string& argument, ScratchFile* file);

// In a host's own mount namespace, before its /tmp covers the stash: a new mount of
// each bound file; false with the reason.
bool cloneStash(const std::vector<ScratchFile>& files, std::vector<int>* clones, std::string* err);
// Then, in the host's fresh /tmp: the scratch package with its copies and binds, the
// library and the machine description.
bool buildScratchPackage(const std::vector<ScratchFile>& files, const std::vector<int>& clones,
                         const std::string& machine, std::string* err);

// What `bytes` of files take of a tmpfs, rounded up to whole pages, with their inode.
long long tmpfsBytes(long long bytes);

}  // namespace preview
