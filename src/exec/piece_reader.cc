// Bounded-piece reading of the flash tool's output files.
#include "exec/piece_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Reads a file through stdio in pieces that end at a line end or a length limit. A failed open
// leaves the reader closed with errno set, and reading from it then yields nothing. The
// regular-file constructor tests the type both before and after opening.
int notRegularError(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EINVAL; }

}  // namespace

PieceReader::PieceReader(const char* path) : file_(std::fopen(path, "r")) {}

PieceReader::PieceReader(const char* path, RegularOnly) : file_(nullptr) {
  // Looked at before the open, so that no device is ever opened; again after it, in
  // case the path changed in between.
  struct stat st {};
  if (stat(path, &st) != 0) return;
  if (!S_ISREG(st.st_mode)) {
    errno = notRegularError(st.st_mode);
    return;
  }
  // Without O_NONBLOCK, a FIFO put at the path after the first look would block the open until a
  // writer came.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  bool statFailed = fstat(fd, &st) != 0;
  // Saved before close, which may change errno.
  int reason = statFailed ? errno : notRegularError(st.st_mode);
  if (statFailed || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = reason;
    return;
  }
  // On success the stream owns the descriptor and fclose closes it; on failure it must be closed
  // here.
  file_ = fdopen(fd, "r");
  if (file_ == nullptr) {
    reason = errno;
    close(fd);
    errno = reason;
  }
}

PieceReader::~PieceReader() {
  if (file_ != nullptr) std::fclose(file_);
}

bool PieceReader::next(size_t limit, std::string* piece) {
  piece->clear();
  if (file_ == nullptr || limit == 0) return false;
  int c;
  // The size is tested before getc, so no character is taken and lost at the limit: with limit 4,
  // "abcdef\n" gives "abcd", then "ef\n".
  while (piece->size() < limit && (c = std::getc(file_)) != EOF) {
    piece->push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !piece->empty();
}

bool PieceReader::failed() const { return file_ != nullptr && std::ferror(file_) != 0; }

void PieceReader::rewind() {
  if (file_ != nullptr) std::rewind(file_);
}

std::vector<std::string> PieceReader::readAll(size_t firstLimit, size_t limit) {
  std::vector<std::string> pieces;
  std::string piece;
  while (next(pieces.empty() ? firstLimit : limit, &piece)) pieces.push_back(piece);
  return pieces;
}
