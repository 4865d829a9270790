// What crosses a sandbox's pipes: each host's request from the preview to the helper
// inside, and the host's result back, each part with its length, nothing else.
#pragma once

#include <cstddef>
#include <string>

#include "preview/inventory.h"

namespace preview {

// The run of one host, as the sandbox reports it.
struct SandboxResult {
  std::string error;    // the preview itself failed; empty otherwise
  int exitStatus = -1;  // nicflash's exit status, -1 when it died by a signal
  int signal = 0;
  std::string resultsText;  // the run's results file (korvfwup-last.json); empty when none
  std::string stderrTail;   // the end of what the run wrote on standard error
};

// What a sandbox's result holds at most, as the helper writes it: the bounds of each part.
inline constexpr size_t kStderrTail = 4096;
inline constexpr size_t kMaxErrorBytes = 4096;
inline constexpr size_t kMaxSandboxResultBytes = kMaxResultsBytes + kStderrTail + kMaxErrorBytes + 256;

// One host a sandbox runs next: its name and its simulated machine.
struct HostRequest {
  std::string host;
  std::string machine;
};

// What a request holds at most: a machine description is a version report's adapters.
inline constexpr size_t kMaxHostNameBytes = 4096;
inline constexpr size_t kMaxMachineBytes = kMaxResultsBytes;

std::string encodeSandboxResult(const SandboxResult& result);
// The result from the bytes a sandbox wrote; an error result when they are not one
// (anything but one whole encoded result, each part within its bound).
SandboxResult decodeSandboxResult(const std::string& bytes);

// The length of the whole message at the start of `bytes`: 0 while it is still
// incomplete, kNotAMessage when the bytes can never become one.
inline constexpr size_t kNotAMessage = static_cast<size_t>(-1);
size_t sandboxResultLength(const std::string& bytes);
size_t hostRequestLength(const std::string& bytes);

std::string encodeHostRequest(const HostRequest& request);
// False when `bytes` are not exactly one whole request.
bool decodeHostRequest(const std::string& bytes, HostRequest* request);

}  // namespace preview
