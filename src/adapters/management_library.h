// Access to the management library, loaded once by soname. Only this module calls dlopen.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "nicflash/zvmapi.h"

// The library's functions. Loads it on first use; when it cannot be loaded, logs
// "Error! Unable to load libzvmapi.so.6: <reason>\n" once and returns functions that fail.
const ZVmapi& zvmapi();

// Tests put their own functions in place; nullptr goes back to the loaded library.
void setZVmapiForTesting(const ZVmapi* api);

// The most adapter functions a machine can hold. A larger count from the library is a
// fault of the library, treated as its failure to list; it is never an allocation size.
inline constexpr uint32_t kZVmapiMaxFunctions = 4096;

// A zero-filled array of count library records (never null for count 0); null when
// it cannot be allocated.
template <typename Record>
std::unique_ptr<Record[]> allocateRecords(size_t count) {
  return std::unique_ptr<Record[]>(new (std::nothrow) Record[count]());
}
