// Package verification in a run: the verdict's lines to the log (and to the console for
// a refusal), its facts to the results file.
#pragma once

#include <string>

// Judges the package in the current directory against the trusted keys under root ("" is
// the real root) and, in the update modes, records an accepted sequence number. False
// when the run must stop: the refusal's lines are written (console unless silent, and
// log) and the results file gets its error. Either way the results file gets "package".
bool passPackageVerification(const std::string& root, bool updateMode);
