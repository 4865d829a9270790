// printf-style composition into std::string, and plain console output.
#include "base/text_format.h"

#include <cstdio>

// Formats in two passes, first measuring the length and then writing into a string of that size.
std::string vstrprintf(const char* format, va_list args) {
  va_list copy;
  // Measuring uses up an argument list, so it works on a copy.
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

std::string strprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vstrprintf(format, args);
  va_end(args);
  return text;
}

// Writes by length, so percent signs are not interpreted.
void consoleWrite(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

std::vector<std::string> pathComponents(const std::string& path) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) names.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return names;
}
