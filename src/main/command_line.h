// The command line: option texts to a run mode.
#pragma once

// The run mode 0..14 of the command line (rows in main/run_modes.h); 3 usage,
// 4 not accepted. Prints nothing and sets no flag.
int processCmdLine(int argc, const char* const* argv);
// Prints the usage text on standard output; writes nothing to the log.
void displayUsage();
