// Files read and written so that no link, FIFO or half-written file can stand in for them:
// an owning descriptor, a bounded read of a regular file, an atomic replace.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

// An open file descriptor, closed when it goes out of scope; -1 holds none.
struct FileDescriptor {
  int fd = -1;

  FileDescriptor() = default;
  explicit FileDescriptor(int descriptor) : fd(descriptor) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  bool isOpen() const { return fd >= 0; }
};

// Why a bounded read gave no whole file.
enum class ReadFault {
  kNone,
  kSystem,      // the open, status or read failed: the error number tells why
  kNotRegular,  // a directory, FIFO, socket or device
  kTooLarge,    // more than the limit
};

// Opens name (relative to the directory descriptor dirFd, or to AT_FDCWD) for reading
// without following a link at it, without waiting on a FIFO and without taking a terminal.
// kNone with file open and st its status; kSystem with *error, or kNotRegular, with file
// closed.
ReadFault openRegularFile(int dirFd, const std::string& name, FileDescriptor* file, struct stat* st,
                          int* error);

// Reads name (relative to the directory descriptor dirFd, or to AT_FDCWD) whole, without
// following a link at it, without waiting on a FIFO and without taking a terminal. st gets
// the status of what was opened, *error the error number of kSystem. On kTooLarge text
// holds the first limit bytes.
ReadFault readRegularFile(int dirFd, const std::string& name, size_t limit, std::string* text,
                          struct stat* st, int* error);

// The reason as verification states it: the system's text, "not a regular file" or
// "larger than <limit> bytes".
std::string readFaultText(ReadFault fault, int error, size_t limit);

// The hidden name beside name under which a replacement is written:
// ".<name>.<pid>.<attempt>.tmp".
std::string temporaryNameFor(const std::string& name, long pid, int attempt);
// True when candidate is such a name for name, of any pid and attempt.
bool isTemporaryNameFor(const std::string& candidate, const std::string& name);

// Whether a replacement has its mode whatever the umask, or the mode less the umask.
enum class ModeRule { kExact, kLessUmask };

// Writes text under a new temporary name in dirFd (exclusive, no link followed; the next
// attempt when the name is taken), with mode as the rule says, syncs it, renames it over
// name and syncs the directory. 0 or the error number; on an error the temporary name is
// gone and whatever stood at name is untouched.
int replaceFileAt(int dirFd, const std::string& name, const std::string& text, mode_t mode,
                  ModeRule rule = ModeRule::kExact);

// Makes name in dirFd a symbolic link to target the same way: the link made under a new
// temporary name, renamed over name, the directory synced. 0 or the error number; on an
// error the temporary name is gone and whatever stood at name is untouched.
int replaceLinkAt(int dirFd, const std::string& name, const std::string& target);
