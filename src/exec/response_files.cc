// Writing the response files of the adapter listing and the CRC check.
#include "exec/response_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "base/text_format.h"
#include "exec/command_runner.h"
#include "log/update_log.h"
#include "nicflash/package_files.h"

namespace {

constexpr mode_t kResponseFileMode = 0666;  // before the umask, as fopen creates files

// What fopen "w" creates, but never through a link, nor into a FIFO or a device
// planted at the name.
int openResponseFile(const char* name) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kResponseFileMode);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    return -1;
  }
  return fd;
}

bool writeResponseFile(const char* name, const char* content) {
  const std::string failure = strprintf("Error! Cannot create temporary file \"%s\".\n", name);
  int fd = openResponseFile(name);
  if (fd < 0) {
    writetoLog(failure, true);
    return false;
  }
  const size_t length = std::strlen(content);
  bool ok = write(fd, content, length) == static_cast<ssize_t>(length);
  ok = close(fd) == 0 && ok;
  if (!ok) {
    // A partial answer file would feed the tool a wrong reply in a later run.
    writetoLog(failure, true);
    deleteFile(name);
  }
  return ok;
}

}  // namespace

bool createQuitFile() { return writeResponseFile(kListingAnswerFile, "q\n"); }

bool create_yes_response_file() { return writeResponseFile(kCrcAnswerFile, "y\n"); }
