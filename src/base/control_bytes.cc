// Control bytes made visible.
#include "base/control_bytes.h"

#include <algorithm>

bool isControlByte(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; }

std::string controlBytesAsQuestionMarks(const std::string& text) {
  std::string out = text;
  std::replace_if(out.begin(), out.end(), isControlByte, '?');
  return out;
}

bool holdsControlBytes(const std::string& text) {
  return std::any_of(text.begin(), text.end(), isControlByte);
}
