// The names a run writes in the package directory, which a package need not list.
#pragma once

#include <string>

// True for a name the run itself writes in the package directory: its temporary files,
// and the update logs, results files and last link of a log that fell back there.
bool isNameTheRunWrites(const std::string& name);
