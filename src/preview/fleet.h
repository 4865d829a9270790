// Previewing many hosts at once: one sandboxed process per host, up to a number of
// processes at a time, with a time limit per host.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "preview/sandbox.h"

namespace preview {

// Runs one sandbox per machine description, named as `hosts` says (by index; a missing
// name gets the fallback), at most `jobs` at a time, and returns their results in the
// order of `machines` whatever the order they finish in. A run that takes longer than
// `timeoutSeconds` is killed with every process it started. `finished(index, result)` is
// called as each one ends, and may take what it needs out of the result.
std::vector<SandboxResult> runFleet(const SandboxSetup& setup, const std::vector<std::string>& machines,
                                    const std::vector<std::string>& hosts, int jobs, int timeoutSeconds,
                                    const std::function<void(size_t, SandboxResult&)>& finished);

// The CPUs this process may run on.
int availableCpus();

}  // namespace preview
