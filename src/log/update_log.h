// The update log: created once per run, every message appended to it.
#pragma once

#include <cstddef>
#include <string>

// Creates the log directory under `root` ("" in production, so "/var/log/Veskor_Support/"),
// picks the first free log name and writes the header. Sets szFwuplog.
void initLogFileAt(const std::string& root);
void initLogFile();

// Appends `message` unchanged to the log (opened and closed per call) and echoes it
// on standard output when toConsole is set and bSilent is not. Null does nothing.
// A failed open, write or short write prints "Error! Unable to write to log file."
// unless silent and sets bLogIncomplete.
void writetoLog(const char* message, bool toConsole);
void writetoLog(const std::string& message, bool toConsole);

// A line that refuses or stops the run (a refusal, the busy line, a flash tool that could
// not be run): as writetoLog, and in the silent modes also unchanged on standard error, so
// that a silent run that did nothing still says why.
void writeRefusalLine(const std::string& message, bool toConsole);

// Writes text to standard output unless bSilent; never to the log.
void consoleUnlessSilent(const std::string& text);
// Appends to the log without a word on the console, also when the write fails; false then.
bool appendToLogQuietly(const std::string& message);

// Formats with printf rules, then writes the result as a plain message.
void writetoLogf(bool toConsole, const char* format, ...) __attribute__((format(printf, 2, 3)));
