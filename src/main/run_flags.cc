// Definitions of the run flags shared by every part of the tool.
#include "nicflash/globals.h"
#include "nicflash/log_files.h"

bool bSilent = false;
bool bForce = false;
bool bool_iscsi_fix = false;
bool bool_set_ncsi = false;
std::string szFwuplog = logFileName(0);
bool bLogIncomplete = false;
