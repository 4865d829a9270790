// printf-style composition into std::string.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

// The text printf would print, of any length; empty when the format fails.
std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vstrprintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// The names between the slashes of a path, empty ones left out.
std::vector<std::string> pathComponents(const std::string& path);

// Console output: the text unchanged, no line end added.
void consoleWrite(const std::string& text);
