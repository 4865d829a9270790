// The words of a signature's trusted comment that nicflash enforces: expires= and seq=.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

struct TrustedCommentWords {
  std::optional<std::string> expiresText;  // as the comment gives it
  std::time_t expires = 0;                 // the same, in seconds since the epoch
  std::optional<uint64_t> seq;
};

// Reads the words (separated by spaces or tabs) of a trusted comment. False when
// expires= or seq= is repeated or malformed: expires=YYYY-MM-DDTHH:MM:SSZ (a UTC time),
// seq=<1 to 15 decimal digits>; for the first fault that is a repeat, repeated (when
// given) gets the word with its "=". Other words are left alone.
bool parseTrustedComment(const std::string& comment, TrustedCommentWords* words,
                         std::string* repeated = nullptr);

// A decimal number of 1 to 15 digits, the form of a sequence number.
bool parseSequenceNumber(const std::string& text, uint64_t* value);

// A UTC time in the form of expires=, YYYY-MM-DDTHH:MM:SSZ.
bool parseUtcTime(const std::string& text, std::time_t* when);

// True when a word of text starts with expires= or seq=.
bool holdsEnforcedWord(const std::string& text);
