// File helpers of the preview: paths, and files written whole or not at all.
#pragma once

#include <string>

namespace preview {

bool isRegularFile(const std::string& path);
// The path with every link resolved; the path itself when it cannot be resolved.
std::string absolutePath(const std::string& path);
// The directory of the running program.
std::string programDirectory();
// Whether `path` (which need not exist) is `dir` or lies below it, links resolved.
bool isInOrBelow(const std::string& path, const std::string& dir);
// Written beside its final name and renamed into place, so no half file is ever read.
bool writeAtomically(const std::string& path, const std::string& text, std::string* err);

}  // namespace preview
