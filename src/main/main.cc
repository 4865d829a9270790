// Process entry: everything happens in the run driver.
#include "main/run_driver.h"

int main(int argc, char** argv) { return runNicflash(argc, argv); }
