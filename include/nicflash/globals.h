// Run flags shared by every part of the tool; false at program start.
#pragma once

#include <string>

extern bool bSilent;         // keep messages off the console
extern bool bForce;          // force every image write
extern bool bool_iscsi_fix;  // remove the iSCSI boot configurations before the "ib" image
extern bool bool_set_ncsi;   // the run switches NCSI on or off

// Path of the update log, fixed by initLogFile; used in every ">>" redirection.
extern std::string szFwuplog;
// Set when a message or the header of this run's log could not be written whole.
extern bool bLogIncomplete;
