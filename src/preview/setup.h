// What a preview runs, found from its command line: the package, its nicflash, the
// simulated flash tool and management library, and what the reports say of them.
#pragma once

#include <string>

#include "preview/host_preview.h"
#include "preview/options.h"
#include "preview/sandbox.h"

namespace preview {

// Fills the sandbox setup and the package facts; false with the reason (a usage error)
// when the package, the program or the simulation cannot be used or a report would go
// into the package.
bool prepareSetup(const Options& options, SandboxSetup* setup, PackageFacts* package, std::string* err);

// Opens the package files the runs get (prepareSetup first) as the runs would read them.
// A package entry that is no regular file inside the package leaves its name in
// `refused` and the setup without files. False with the reason (a usage error) when the
// package cannot be read.
bool openPackageFiles(const Options& options, SandboxSetup* setup, PackageFacts* package,
                      std::string* refused, std::string* err);

}  // namespace preview
