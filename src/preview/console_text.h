// How outside data and a host's run are written where an operator reads them: the
// console report, the host lists and the preview's messages.
#pragma once

#include <string>

namespace preview {

// Console text from outside data: control bytes would move the cursor or end lines.
std::string printable(const std::string& text);

// "web1", or "web1 (if SerDes)" for a run that took the inventory's open variant so;
// control bytes shown as "?".
std::string hostLabel(const std::string& host, const std::string& variant);

}  // namespace preview
