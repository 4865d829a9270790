// Reading back the text exposition format as this program writes it, so that a run
// carries over the series it does not set.
#pragma once

#include <string>
#include <vector>

// A sample line: its family (the metric name), its series (name and labels) and the
// whole line.
struct SampleLine {
  std::string family;
  std::string series;
  std::string line;
};

// The sample lines of text that are as this program writes them: the name, optional
// labels (only the three escapes), one blank and a decimal number, in UTF-8, nothing that
// could break the file they are carried into. Comments and every other line are left out.
std::vector<SampleLine> sampleLines(const std::string& text);

// The text with bytes that are not UTF-8 replaced by U+FFFD.
std::string validUtf8(const std::string& text);
