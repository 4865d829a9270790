// Access to the management library, loaded once by soname. Only this module calls dlopen.
#pragma once

#include "nicflash/zvmapi.h"

// The library's functions. Loads it on first use; when it cannot be loaded, logs
// "Error! Unable to load libzvmapi.so.6: <reason>\n" once and returns functions that fail.
const ZVmapi& zvmapi();

// Tests put their own functions in place; nullptr goes back to the loaded library.
void setZVmapiForTesting(const ZVmapi* api);
