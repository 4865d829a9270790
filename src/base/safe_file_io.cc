// Bounded reads that never follow a link, and replacements that are whole or absent.
#include "base/safe_file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/text_format.h"
#include "base/write_all.h"

namespace {

// Temporary names are tried until one is free; a directory full of them is an error.
constexpr int kTemporaryAttempts = 100;
constexpr size_t kReadChunk = 65536;

bool isDecimal(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) close(fd);
    fd = other.fd;
    other.fd = -1;
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd >= 0) close(fd);
}

ReadFault openRegularFile(int dirFd, const std::string& name, FileDescriptor* file, struct stat* st,
                          int* error) {
  *error = 0;
  *file =
      FileDescriptor(openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file->isOpen() || fstat(file->fd, st) != 0) {
    *error = errno;
    *file = FileDescriptor();
    return ReadFault::kSystem;
  }
  if (S_ISREG(st->st_mode)) return ReadFault::kNone;
  *file = FileDescriptor();
  return ReadFault::kNotRegular;
}

ReadFault readRegularFile(int dirFd, const std::string& name, size_t limit, std::string* text,
                          struct stat* st, int* error) {
  text->clear();
  FileDescriptor file;
  if (ReadFault fault = openRegularFile(dirFd, name, &file, st, error); fault != ReadFault::kNone)
    return fault;
  // One byte past the limit tells a file of exactly the limit from a larger one.
  for (;;) {
    const size_t room = limit + 1 - text->size();
    const size_t want = room < kReadChunk ? room : kReadChunk;
    const size_t had = text->size();
    text->resize(had + want);
    ssize_t got = read(file.fd, text->data() + had, want);
    text->resize(had + (got > 0 ? static_cast<size_t>(got) : 0));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = errno;
      return ReadFault::kSystem;
    }
    if (text->size() > limit) {
      text->resize(limit);
      return ReadFault::kTooLarge;
    }
    if (got == 0) return ReadFault::kNone;
  }
}

std::string readFaultText(ReadFault fault, int error, size_t limit) {
  switch (fault) {
    case ReadFault::kNone:
      return std::string();
    case ReadFault::kSystem:
      return std::strerror(error);
    case ReadFault::kNotRegular:
      return "not a regular file";
    case ReadFault::kTooLarge:
      return "larger than " + std::to_string(limit) + " bytes";
  }
  return std::string();
}

std::string temporaryNameFor(const std::string& name, long pid, int attempt) {
  return strprintf(".%s.%ld.%d.tmp", name.c_str(), pid, attempt);
}

bool isTemporaryNameFor(const std::string& candidate, const std::string& name) {
  const std::string prefix = "." + name + ".", suffix = ".tmp";
  if (candidate.size() <= prefix.size() + suffix.size() || candidate.compare(0, prefix.size(), prefix) != 0 ||
      candidate.compare(candidate.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const std::string numbers =
      candidate.substr(prefix.size(), candidate.size() - prefix.size() - suffix.size());
  const size_t dot = numbers.find('.');
  return dot != std::string::npos && isDecimal(numbers.substr(0, dot)) && isDecimal(numbers.substr(dot + 1));
}

int replaceFileAt(int dirFd, const std::string& name, const std::string& text, mode_t mode, ModeRule rule) {
  std::string temporary;
  FileDescriptor file;
  for (int attempt = 0; attempt < kTemporaryAttempts && !file.isOpen(); ++attempt) {
    temporary = temporaryNameFor(name, static_cast<long>(getpid()), attempt);
    file = FileDescriptor(
        openat(dirFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file.isOpen() && errno != EEXIST) return errno;
  }
  if (!file.isOpen()) return EEXIST;
  errno = 0;
  bool written = (rule == ModeRule::kLessUmask || fchmod(file.fd, mode) == 0) &&
                 writeAll(file.fd, text.data(), text.size()) && fsync(file.fd) == 0;
  // A write that wrote nothing sets no error number: the disk is full.
  int error = written ? 0 : errno != 0 ? errno : ENOSPC;
  if (close(file.fd) != 0 && error == 0) error = errno;
  file.fd = -1;
  if (error == 0 && renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) != 0) error = errno;
  if (error != 0) {
    unlinkat(dirFd, temporary.c_str(), 0);
    return error;
  }
  // The rename is durable only once the directory is synced; a failure there loses
  // nothing that is not already in place.
  fsync(dirFd);
  return 0;
}

int replaceLinkAt(int dirFd, const std::string& name, const std::string& target) {
  std::string temporary;
  bool made = false;
  for (int attempt = 0; attempt < kTemporaryAttempts && !made; ++attempt) {
    temporary = temporaryNameFor(name, static_cast<long>(getpid()), attempt);
    made = symlinkat(target.c_str(), dirFd, temporary.c_str()) == 0;
    if (!made && errno != EEXIST) return errno;
  }
  if (!made) return EEXIST;
  if (renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) != 0) {
    int error = errno;
    unlinkat(dirFd, temporary.c_str(), 0);
    return error;
  }
  fsync(dirFd);
  return 0;
}
