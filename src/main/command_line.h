// The command line: option texts to a run mode.
#pragma once

// Run modes 0..14; 3 usage, 4 not accepted.
int processCmdLine(int argc, const char* const* argv);
void displayUsage();
