// The fuzz targets' scripted flash tool and quiet surroundings.
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "exec/command_runner.h"
#include "exec/file_trust.h"
#include "nicflash/globals.h"
#include "nicflash/package_files.h"

namespace fuzzsupport {
namespace {

// Shared script state: setToolOutput fills it before a target runs its code, and scriptedTool
// reads it for every command.
std::string g_output;
int g_writeExitCode = 0;
std::string g_onlyInto;
std::vector<std::string> g_commands;

// The file after the last ">" or ">>" of the command, and whether it is appended to.
bool redirection(const std::string& command, std::string* file, bool* append) {
  // For ">>" this finds the second ">", so the character before it tells append from replace: "x
  // >> log" gives "log" and append.
  size_t at = command.rfind('>');
  if (at == std::string::npos) return false;
  *append = at > 0 && command[at - 1] == '>';
  size_t start = at + 1;
  // The name must follow ">" directly; after "> log" it comes out empty and the command counts as
  // having no redirection.
  size_t end = command.find_first_of(" \n", start);
  *file = command.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return !file->empty();
}

int scriptedTool(const char* text) {
  const std::string command = text;
  g_commands.push_back(command);
  if (command.rfind("rm ", 0) == 0) {
    unlink(command.c_str() + 3);
    return 0;
  }
  std::string file;
  bool append = false;
  if (redirection(command, &file, &append) && file != szFwuplog) {
    FILE* out = std::fopen(file.c_str(), append ? "ab" : "wb");
    if (out != nullptr) {
      // The file is opened even when it gets no output, so a replacing redirection still leaves it
      // empty rather than stale.
      if (g_onlyInto.empty() || file == g_onlyInto) std::fwrite(g_output.data(), 1, g_output.size(), out);
      std::fclose(out);
    }
  }
  bool isWrite = command.find(" cfg -vpdyb ") != std::string::npos;
  // The exit code sits in the high byte, as in a wait status: 3 becomes 768.
  return isWrite ? g_writeExitCode << 8 : 0;
}

}  // namespace

void setUp() {
  // The static initializer runs the lambda on the first call only, so targets can call this for
  // every input.
  static const bool done = [] {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      close(null);
    }
    szFwuplog = "/dev/null";
    bSilent = true;
    setTmpDirForTesting("./");
    if (FILE* tool = std::fopen(kToolName, "w")) std::fclose(tool);
    setShellRunner(scriptedTool);
    return true;
  }();
  (void)done;
}

void setToolOutput(std::string output, int writeExitCode, const char* onlyInto) {
  g_output = std::move(output);
  g_writeExitCode = writeExitCode;
  g_onlyInto = onlyInto != nullptr ? onlyInto : "";
  // Counts start afresh with each script, and the list does not grow from input to input.
  g_commands.clear();
}

size_t commandsContaining(const std::string& part) {
  size_t count = 0;
  for (const std::string& command : g_commands) count += command.find(part) != std::string::npos ? 1 : 0;
  return count;
}

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace fuzzsupport
