// Outside data as console text.
#include "preview/console_text.h"

#include "base/control_bytes.h"

namespace preview {

std::string printable(const std::string& text) { return controlBytesAsQuestionMarks(text); }

// Any variant but these two, the empty one included, adds nothing: a host without an open variant
// shows by name alone.
std::string hostLabel(const std::string& host, const std::string& variant) {
  if (variant == "copper") return printable(host) + " (if copper)";
  if (variant == "serdes") return printable(host) + " (if SerDes)";
  return printable(host);
}

}  // namespace preview
