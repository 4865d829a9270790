// Names of the update package's own files, as the preview looks for them.
#pragma once

namespace preview {

inline constexpr const char* kToolName = "vtrflsh2";
inline constexpr const char* kBuildVersionFile = "BuildVersion.txt";

}  // namespace preview
