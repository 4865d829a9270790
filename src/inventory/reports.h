// The read-only reports over the device list.
#pragma once

#include "nicflash/device.h"

void displayFwVersions(const DeviceHeadTail* list);          // version table
void display_iscsicfg_versions(const DeviceHeadTail* list);  // "-iscsicfgversion"
void perform_dir_command(const DeviceHeadTail* list);        // "-dir"
// Copies a listing file into the log, and to the console when toConsole.
void write_device_info_file_to_log(const char* fileName, bool toConsole);
