// Writing the response files "q" and "y".
#include "exec/response_files.h"

#include <cstdio>

#include "exec/command_runner.h"
#include "log/update_log.h"

namespace {

bool writeResponseFile(const char* name, const char* content, const char* failure) {
  FILE* file = std::fopen(name, "w");
  if (file == nullptr) {
    writetoLog(failure, true);
    return false;
  }
  bool ok = std::fputs(content, file) >= 0;
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    // A partial answer file would feed the tool a wrong reply in a later run.
    writetoLog(failure, true);
    deleteFile(name);
  }
  return ok;
}

}  // namespace

bool createQuitFile() {
  return writeResponseFile("q", "q\n", "Error! Cannot create temporary file \"q\".\n");
}

bool create_yes_response_file() {
  return writeResponseFile("y", "y\n", "Error! Cannot create temporary file \"y\".\n");
}
