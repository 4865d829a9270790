// The names of a run's own files: its temporary files, and a log that fell back into the
// package directory with the results files beside it.
#include "safety/run_names.h"

#include "nicflash/log_files.h"
#include "safety/package_safety.h"

bool isNameTheRunWrites(const std::string& name) {
  LogFileKind kind;
  unsigned long number = 0;
  return isTemporaryFileName(name) || parseFileName(name, &kind, &number);
}
