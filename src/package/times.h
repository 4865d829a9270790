// The times nicflash-package takes: a UTC time as a trusted comment writes it, or a
// number of days from now.
#pragma once

#include <ctime>
#include <string>

// "YYYY-MM-DDTHH:MM:SSZ", or "Nd" (N days of 86400 s after now). False for anything else.
bool parsePackageTime(const std::string& text, std::time_t now, std::time_t* when);
