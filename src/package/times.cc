// Times given on the command line.
#include "package/times.h"

#include <cstdint>

#include "verify/trusted_comment.h"

namespace {

constexpr std::time_t kDaySeconds = 86400;
// Far enough for any signature, short of the ends of time_t and of the four-digit year.
constexpr uint64_t kMaxDays = 100000;

}  // namespace

bool parsePackageTime(const std::string& text, std::time_t now, std::time_t* when) {
  if (text.size() >= 2 && text.back() == 'd') {
    uint64_t days = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      days = days * 10 + static_cast<uint64_t>(text[i] - '0');
      if (days > kMaxDays) return false;
    }
    *when = now + static_cast<std::time_t>(days) * kDaySeconds;
    return true;
  }
  return parseUtcTime(text, when);
}
