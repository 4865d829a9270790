// The plain file checks: status and readability.
#include "base/file_checks.h"

#include <sys/stat.h>

#include <cstdio>

bool fileExist(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

int file_exists(const char* path) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return 0;
  std::fclose(file);
  return 1;
}
