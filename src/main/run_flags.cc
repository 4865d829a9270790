// Definitions of the run flags shared by every part of the tool.
#include "nicflash/globals.h"

bool bSilent = false;
bool bForce = false;
bool bool_iscsi_fix = false;
bool bool_set_ncsi = false;
std::string szFwuplog = "korvfwup.log";
bool bLogIncomplete = false;
