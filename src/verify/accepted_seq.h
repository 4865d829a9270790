// The highest sequence number accepted from each trusted key on this machine, one file
// per key id, so that an older package signed by the same key cannot be replayed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

inline constexpr const char* kAcceptedSeqDir = "/var/lib/nicflash/accepted-seq";

// The number recorded for keyId in dir (empty when none was). False with the reason when
// the directory or the file cannot be trusted, read or parsed.
bool readAcceptedSeq(const std::string& dir, const std::string& keyId, std::optional<uint64_t>* seq,
                     std::string* reason);

// Records seq for keyId atomically (a new file renamed into place, 0644, in a directory
// 0755 made when missing together with its parent; no link followed). False with the
// reason; nothing is left behind then.
bool writeAcceptedSeq(const std::string& dir, const std::string& keyId, uint64_t seq, std::string* reason);
