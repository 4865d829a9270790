// Text from another party shown on a line of its own: a control byte would end the line
// or move the cursor.
#pragma once

#include <string>

// True for a byte below 0x20 and for 0x7F.
bool isControlByte(char c);
// The text with each control byte written as '?'.
std::string controlBytesAsQuestionMarks(const std::string& text);
// True when the text holds a control byte.
bool holdsControlBytes(const std::string& text);
