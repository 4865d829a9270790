// The sandbox's wire format: a header line, then named parts, each "name length\n",
// its bytes and a line end.
#include "preview/sandbox_wire.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace preview {
namespace {

// Encodes and decodes two messages, a sandbox result and a host request. The encoders append each
// part after a header line. For reading, messageLength walks the bytes with findPart and tells a
// whole message from an unfinished or impossible one, and splitMessage accepts only a buffer that
// is exactly one message. No state is kept between calls. The part tables fix names, order and
// limits, and the encoders must write in that order.
constexpr const char* kResultHeader = "nicflash-preview-result 1\n";
constexpr const char* kRequestHeader = "nicflash-preview-host 1\n";

struct PartBound {
  const char* name;
  size_t limit;
};
// decodeSandboxResult picks the parts by their index here, so a reordering must reach it too.
// Eleven bytes hold the longest 32-bit int, -2147483648.
constexpr PartBound kResultParts[] = {
    {"error", kMaxErrorBytes},     {"exit_status", 11},     {"signal", 11},
    {"results", kMaxResultsBytes}, {"stderr", kStderrTail},
};
constexpr PartBound kRequestParts[] = {{"host", kMaxHostNameBytes}, {"machine", kMaxMachineBytes}};

void putPart(std::string* out, const char* name, const std::string& bytes) {
  *out += std::string(name) + " " + std::to_string(bytes.size()) + "\n";
  *out += bytes;
  *out += "\n";
}

enum class Part { kWhole, kIncomplete, kWrong };

// The part `name` at `at`, at most `limit` bytes: its bytes' place and length; *at moves
// past it when it is whole.
Part findPart(const std::string& in, size_t* at, const char* name, size_t limit, size_t* start,
              size_t* length) {
  const std::string head = std::string(name) + " ";
  // *at must not exceed in.size(), or the subtraction wraps. A name cut off by the end of the
  // input is incomplete only while it is a prefix: "sig" may become "signal ", "sib" cannot.
  size_t have = std::min(head.size(), in.size() - *at);
  if (in.compare(*at, have, head, 0, have) != 0) return Part::kWrong;
  if (have < head.size()) return Part::kIncomplete;
  size_t digits = *at + head.size();
  size_t end = in.find('\n', digits);
  size_t seen = (end == std::string::npos ? in.size() : end) - digits;
  // Nine digits at most keep value from overflowing, and a line end that has not come by then is
  // no longer waited for.
  if (seen > 9) return Part::kWrong;
  size_t value = 0;
  for (size_t i = digits; i < digits + seen; ++i) {
    if (in[i] < '0' || in[i] > '9') return Part::kWrong;
    value = value * 10 + static_cast<size_t>(in[i] - '0');
  }
  // Each length has one spelling: "0" passes, "07" does not.
  if (seen > 1 && in[digits] == '0') return Part::kWrong;
  if (end == std::string::npos) return Part::kIncomplete;
  if (seen == 0 || value > limit) return Part::kWrong;
  // The extra byte is the part's line end. With "signal 1", a line end, "9" and a line end at
  // offset 0, end is 8, the bytes start at 9 and *at moves to 11.
  if (in.size() - end - 1 < value + 1) return Part::kIncomplete;
  if (in[end + 1 + value] != '\n') return Part::kWrong;
  *start = end + 1;
  *length = value;
  *at = end + 2 + value;
  return Part::kWhole;
}

template <size_t N>
size_t messageLength(const std::string& in, const char* header, const PartBound (&parts)[N], size_t bound) {
  size_t at = std::strlen(header);
  size_t have = std::min(at, in.size());
  if (in.compare(0, have, header, have) != 0) return kNotAMessage;
  if (have < at) return 0;
  for (const PartBound& part : parts) {
    size_t start = 0, length = 0;
    Part found = findPart(in, &at, part.name, part.limit, &start, &length);
    if (found == Part::kWrong) return kNotAMessage;
    // An unfinished message already longer than `bound` is given up, so a reader does not collect
    // bytes without end.
    if (found == Part::kIncomplete) return in.size() > bound ? kNotAMessage : 0;
  }
  return at;
}

// The parts of a whole message, in order.
template <size_t N>
bool splitMessage(const std::string& in, const char* header, const PartBound (&parts)[N], size_t bound,
                  std::string (&out)[N]) {
  // Nothing at all is no message either, though it may become one.
  if (in.empty() || messageLength(in, header, parts, bound) != in.size()) return false;
  size_t at = std::strlen(header);
  for (size_t i = 0; i < N; ++i) {
    size_t start = 0, length = 0;
    // The check above found every part whole, so the result of this second walk needs no look.
    findPart(in, &at, parts[i].name, parts[i].limit, &start, &length);
    out[i] = in.substr(start, length);
  }
  return true;
}

// A decimal integer from `low` to `high`, written as std::to_string does.
bool numberOf(const std::string& text, int low, int high, int* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long number = std::strtol(text.c_str(), &end, 10);
  // strtol also takes leading blanks, a plus sign and leading zeros; the comparison with
  // std::to_string refuses " 7", "+7" and "07".
  if (errno != 0 || *end != '\0' || number < low || number > high || text != std::to_string(number))
    return false;
  *value = static_cast<int>(number);
  return true;
}

}  // namespace

std::string encodeSandboxResult(const SandboxResult& result) {
  std::string out = kResultHeader;
  putPart(&out, "error", result.error.substr(0, kMaxErrorBytes));
  putPart(&out, "exit_status", std::to_string(result.exitStatus));
  putPart(&out, "signal", std::to_string(result.signal));
  // Results over the limit are dropped whole, not cut, while the error keeps its beginning and
  // stderr its end.
  putPart(&out, "results", result.resultsText.size() > kMaxResultsBytes ? std::string() : result.resultsText);
  putPart(&out, "stderr",
          result.stderrTail.size() > kStderrTail
              ? result.stderrTail.substr(result.stderrTail.size() - kStderrTail)
              : result.stderrTail);
  return out;
}

size_t sandboxResultLength(const std::string& bytes) {
  return messageLength(bytes, kResultHeader, kResultParts, kMaxSandboxResultBytes);
}

SandboxResult decodeSandboxResult(const std::string& bytes) {
  SandboxResult result;
  std::string parts[std::size(kResultParts)];
  bool whole = bytes.size() <= kMaxSandboxResultBytes &&
               splitMessage(bytes, kResultHeader, kResultParts, kMaxSandboxResultBytes, parts) &&
               numberOf(parts[1], -1, 255, &result.exitStatus) && numberOf(parts[2], 0, 64, &result.signal);
  if (!whole) {
    // numberOf may already have set exitStatus when the signal is refused, as with 3 and 99;
    // starting over puts it back to -1.
    result = SandboxResult();
    result.error = "the preview process ended without a result";
    return result;
  }
  result.error = parts[0];
  result.resultsText = parts[3];
  result.stderrTail = parts[4];
  return result;
}

std::string encodeHostRequest(const HostRequest& request) {
  std::string out = kRequestHeader;
  putPart(&out, "host", request.host.substr(0, kMaxHostNameBytes));
  putPart(&out, "machine", request.machine);
  return out;
}

size_t hostRequestLength(const std::string& bytes) {
  return messageLength(bytes, kRequestHeader, kRequestParts, kMaxHostNameBytes + kMaxMachineBytes + 256);
}

bool decodeHostRequest(const std::string& bytes, HostRequest* request) {
  std::string parts[std::size(kRequestParts)];
  if (!splitMessage(bytes, kRequestHeader, kRequestParts, kMaxHostNameBytes + kMaxMachineBytes + 256, parts))
    return false;
  // Written only once the whole buffer has passed, so a refusal leaves *request as it was.
  request->host = parts[0];
  request->machine = parts[1];
  return true;
}

}  // namespace preview
