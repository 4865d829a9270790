// Writing a whole buffer to a file descriptor.
#pragma once

#include <cstddef>

// Writes all `size` bytes, again after a short write or an interrupted one. False on a
// failed write (errno tells why) or one that wrote nothing.
bool writeAll(int fd, const char* data, size_t size);
