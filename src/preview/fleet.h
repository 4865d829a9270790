// Previewing many hosts at once: up to a number of sandboxes at a time, each running
// hosts one after another, with a time limit per host.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "preview/sandbox.h"

namespace preview {

// Runs each machine description, named as `hosts` says (by index; a missing name gets
// the fallback), in at most `jobs` sandboxes at a time, and returns their results in the
// order of `machines` whatever the order they finish in. A run that takes longer than
// `timeoutSeconds` is killed with its sandbox and every process in it; the next host
// gets a new sandbox. `finished(index, result)` is
// called as each one ends, and may take what it needs out of the result.
std::vector<SandboxResult> runFleet(const SandboxSetup& setup, const std::vector<std::string>& machines,
                                    const std::vector<std::string>& hosts, int jobs, int timeoutSeconds,
                                    const std::function<void(size_t, SandboxResult&)>& finished);

// The CPUs this process may run on.
int availableCpus();

}  // namespace preview
