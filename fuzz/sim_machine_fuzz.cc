// The simulator's machine description, which nicflash-preview writes from other hosts'
// reports: read whole, and a text value written escaped on a description line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "sim/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzsupport::check;
  const std::string text(reinterpret_cast<const char*>(data), size);
  sim::Machine machine;
  std::string err;
  if (sim::parseMachine(text, &machine, &err)) {
    for (size_t i = 0; i < machine.adapters.size(); ++i)
      check(machine.adapters[i].position == static_cast<int>(i) + 1);
  } else {
    check(!err.empty());
  }
  // Whatever bytes a value holds, it reads back as it was written.
  const std::string version = "v" + text;
  const std::string description =
      "adapter 1 7A10 001018000001\n  driver 1 " + sim::escapeValue(version) + "\n";
  check(sim::parseMachine(description, &machine, &err));
  check(machine.adapters.size() == 1 && machine.adapters[0].driverVersion == version);
  return 0;
}
