// The results file beside the update log, written atomically, and the link to the latest.
#pragma once

#include <string>

#include "nicflash/log_files.h"

// The log path with its final ".log" replaced by ".json" (".json" appended otherwise).
std::string resultsPathFor(const std::string& logPath);

// Writes text to a new temporary file beside path (exclusive, no link followed, 0644),
// syncs it and renames it to path, then replaces the link resultsLinkName() in the same
// directory by one whose target is path's file name. On failure returns false with the
// path that could not be written and the reason; no temporary name is left behind, a
// file already at path stays whole, and the link is changed only after path is in place.
// First the hidden temporary results files that killed runs left in that directory go
// (regular files of root or ours whose process has ended; nothing else is touched).
bool writeResultsFile(const std::string& path, const std::string& text, std::string* failedPath,
                      std::string* reason);

// Serialises runResults beside szFwuplog. A failure is reported (console unless silent,
// and the log) and changes nothing else.
void writeRunResults();
