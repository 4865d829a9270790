// An old nicflash.prom of any content, as the next run reads it to carry series over: the
// new text holds only help, type and sample lines of nicflash's own series, without a
// control byte, and reading it back changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log/metrics_file.h"

namespace {

RunResults versionReport() {
  RunResults run;
  run.version = "1.0.64";
  run.mode = "version-report";
  run.finished = 1797623235;
  run.outcome = "success";
  ResultAdapter adapter;
  adapter.mac = "001018A1B2C0";
  adapter.deviceId = "7A10";
  adapter.firmware = {{"bc", "7.12.3"}};
  run.adapters = {adapter};
  return run;
}

bool wellFormed(const std::string& text) {
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) return false;  // every line ends
    const std::string line = text.substr(from, end - from);
    from = end + 1;
    if (line.rfind("# HELP nicflash_", 0) != 0 && line.rfind("# TYPE nicflash_", 0) != 0 &&
        line.rfind("nicflash_", 0) != 0) {
      return false;
    }
    for (unsigned char c : line) {
      if (c < 0x20 || c == 0x7f) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const RunResults run = versionReport();
  const std::string previous(reinterpret_cast<const char*>(data), size);
  const std::string text = metricsText(run, previous);
  if (!wellFormed(text) || metricsText(run, text) != text) std::abort();
  return 0;
}
