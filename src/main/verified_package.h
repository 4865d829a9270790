// Package verification in a run: the verdict's lines to the log (and to the console for
// a refusal), its facts to the results file.
#pragma once

#include <string>

#include "main/refusals.h"

// Judges the package in the current directory against the trusted keys under root ("" is
// the real root) and, in the update modes, records an accepted sequence number unless a
// stop signal has been noted by then (the run then ends as interrupted). The results file
// gets "package" either way; the finding is the refusal, or the log's lines of a
// verified package.
RefusalFinding packageVerificationFinding(const std::string& root, bool updateMode);
