// A parsed build version text such as "7.12b.4.3a".
#pragma once

#include <cstdint>

struct _build_version_t {
  int32_t v0;   // first part
  int32_t v1D;  // digits of the second part
  char v1C;     // letter ending the second part, lower case
  int32_t v2;   // third part, as atoi reads it
  int32_t v3D;  // digits of the fourth part
  char v3C;     // letter ending the fourth part, lower case
};
