// Accepted sequence numbers: a decimal number and a line end per key id.
#include "verify/accepted_seq.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/safe_file_io.h"
#include "verify/small_files.h"
#include "verify/trusted_comment.h"

namespace {

// Keeps one small text file per key id, reached through a descriptor of its directory. Reading
// checks the owner and mode of directory and file before the content, and a key with nothing
// stored gives success and no number. Writing makes the directories where needed, fills a
// temporary file beside the target and renames it over the old one. Neither function compares
// numbers, so the caller decides whether a number may be stored.
constexpr mode_t kDirMode = 0755;
constexpr mode_t kFileMode = 0644;
constexpr size_t kMaxStateBytes = 64;

bool isOwnedByUs(const struct stat& st) { return st.st_uid == 0 || st.st_uid == geteuid(); }

std::string parentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Reads errno, so call it right after the failing call, before a close() can change it.
std::string systemReason(const std::string& what) { return what + ": " + std::strerror(errno); }

// The directory, opened without following a link, when only we can change it. With
// create, a missing one is made first.
int openStateDirectory(const std::string& dir, bool create, std::string* reason) {
  // The umask cuts the mode given to mkdir: under 077 the directory would get 0700, and chmod
  // brings it back to 0755. One that already exists keeps its mode.
  if (create && mkdir(dir.c_str(), kDirMode) == 0) chmod(dir.c_str(), kDirMode);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *reason = systemReason(dir);
    return -1;
  }
  struct stat st;
  // Checks the open descriptor, not the path, so the directory judged is the one used afterwards.
  if (fstat(fd, &st) != 0 || !isOwnedByUs(st) || isWritableByOthers(st)) {
    close(fd);
    *reason = dir + " is owned by another user or writable by other users";
    return -1;
  }
  return fd;
}

}  // namespace

bool readAcceptedSeq(const std::string& dir, const std::string& keyId, std::optional<uint64_t>* seq,
                     std::string* reason) {
  seq->reset();
  struct stat st;
  if (!entryStatus(AT_FDCWD, dir, &st) && errno == ENOENT) return true;
  int dirFd = openStateDirectory(dir, false, reason);
  if (dirFd < 0) return false;
  std::string text, err;
  bool ok = true;
  if (!entryStatus(dirFd, keyId, &st) && errno == ENOENT) {
    // Nothing accepted from this key yet.
  } else if (!readSmallFile(dirFd, keyId, kMaxStateBytes, &text, &st, &err)) {
    *reason = keyId + ": " + err;
    ok = false;
  } else if (!isOwnedByUs(st) || isWritableByOthers(st)) {
    *reason = keyId + " is owned by another user or writable by other users";
    ok = false;
  } else {
    uint64_t value = 0;
    // "42\n" hands "42" to the parser. Without its line end the text is refused, so a file cut
    // short is not read as a smaller number.
    ok = text.size() > 1 && text.back() == '\n' &&
         parseSequenceNumber(text.substr(0, text.size() - 1), &value);
    if (ok) *seq = value;
    if (!ok) *reason = keyId + " does not hold a sequence number";
  }
  close(dirFd);
  return ok;
}

bool writeAcceptedSeq(const std::string& dir, const std::string& keyId, uint64_t seq, std::string* reason) {
  int parentFd = openStateDirectory(parentOf(dir), true, reason);
  if (parentFd < 0) return false;
  close(parentFd);
  int dirFd = openStateDirectory(dir, true, reason);
  if (dirFd < 0) return false;
  int error = replaceFileAt(dirFd, keyId, std::to_string(seq) + "\n", kFileMode);
  if (error != 0) *reason = keyId + ": " + std::strerror(error);
  close(dirFd);
  return error == 0;
}
