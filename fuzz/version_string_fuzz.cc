// Fuzzes the version parser and the force rule with two texts cut from one input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "update/version_strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  // Split at the first NUL, or in the middle when there is none.
  const void* nul = std::memchr(bytes, '\0', size);
  size_t cut = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : size / 2;
  std::string first(bytes, cut);
  std::string second(bytes + cut + (nul != nullptr ? 1 : 0), bytes + size);

  _build_version_t a{};
  _build_version_t b{};
  int firstValid = isVersionString(first.c_str(), &a);
  int secondValid = isVersionString(second.c_str(), &b);
  int force = need_to_force_update(first.c_str(), second.c_str());
  if (firstValid == 1 && secondValid == 1) {
    int order = cmp_versions(&a, &b);
    if (order != -cmp_versions(&b, &a)) __builtin_trap();
    if (force != (order < 0 ? 1 : 0)) __builtin_trap();
  } else if (force != 1) {
    __builtin_trap();
  }

  onlyDigits(first.c_str());
  std::string trimmed = first;
  trim_left(trimmed.data());
  trim_right(trimmed.data());
  return 0;
}
