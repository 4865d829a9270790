// Build version texts: parse, compare, and the force rule.
#pragma once

#include "nicflash/build_version.h"

int isVersionString(const char* text, _build_version_t* record);         // 1 when a version
int cmp_versions(const _build_version_t* a, const _build_version_t* b);  // -2, -1, 0, 1
int need_to_force_update(const char* first, const char* second);         // 1: force
// Remove leading or trailing blanks, tabs and line ends of a C text in place; null is allowed.
void trim_left(char* text);
void trim_right(char* text);
int onlyDigits(const char* text);  // 1 when not empty and only "0" to "9", else 0
