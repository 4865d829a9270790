// What the preview reads back from a sandboxed run, which the run's package could have
// shaped: the helper's wire format, and the run's results file inside it; and the
// requests the helper reads in the same format.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "preview/host_preview.h"
#include "preview/sandbox.h"

namespace {

using fuzzsupport::check;

// The preview of one host from a run's result: never a crash, and a result that says
// the run failed is that host's reason, word for word.
void previewOf(const preview::SandboxResult& run) {
  preview::HostSource source;
  source.host = "web1";
  preview::PackageFacts package;
  preview::HostPreview host = preview::hostPreview(source, "", run, package);
  if (!run.error.empty()) check(host.error == run.error && host.adapters.empty());
  if (host.error.empty()) check(!run.resultsText.empty());
  preview::hostStatus(host);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // As the helper's bytes: what decodes is written again the same way, within bounds.
  preview::SandboxResult decoded = preview::decodeSandboxResult(bytes);
  // Read as it arrives, a stream is taken whole exactly where a result ends.
  size_t length = preview::sandboxResultLength(bytes);
  check(length == 0 || length == preview::kNotAMessage || length <= bytes.size());
  if (decoded.error != "the preview process ended without a result") {
    check(length == bytes.size());
    check(preview::encodeSandboxResult(decoded) == bytes);
    check(decoded.resultsText.size() <= preview::kMaxResultsBytes &&
          decoded.stderrTail.size() <= preview::kStderrTail);
  }
  previewOf(decoded);
  // As a host's request, which the helper reads the same way.
  preview::HostRequest request;
  if (preview::decodeHostRequest(bytes, &request)) {
    check(preview::hostRequestLength(bytes) == bytes.size());
    check(preview::encodeHostRequest(request) == bytes);
  }
  // As the run's results file itself.
  preview::SandboxResult run;
  run.exitStatus = 0;
  run.resultsText = bytes;
  previewOf(run);
  return 0;
}
