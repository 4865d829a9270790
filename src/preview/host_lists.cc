// The host lists a preview writes.
#include "preview/host_lists.h"

#include "base/control_bytes.h"
#include "preview/console_text.h"

namespace preview {
namespace {

// A name that could not stand on a line of its own is never handed on as a ready host.
bool fitsOnALine(const std::string& host) { return !holdsControlBytes(host); }

}  // namespace

std::string hostList(const std::vector<HostPreview>& hosts, bool ready) {
  std::string out;
  for (const auto& [host, status] : statusByHost(hosts)) {
    bool isReady = status == HostStatus::kReady && fitsOnALine(host);
    if (isReady == ready) out += printable(host) + "\n";
  }
  return out;
}

}  // namespace preview
