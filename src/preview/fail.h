// The preview's one way of failing with a reason.
#pragma once

#include <string>

namespace preview {

// Sets the reason and returns false, for `return failWith(err, "...");`.
inline bool failWith(std::string* err, const std::string& why) {
  *err = why;
  return false;
}

}  // namespace preview
