// The run's evidence for monitoring: nicflash.prom in the node exporter's textfile
// directory, in the Prometheus text exposition format.
#pragma once

#include <string>

#include "log/run_results.h"

// Debian's prometheus-node-exporter reads *.prom there; nicflash never creates it.
inline constexpr const char* kMetricsDirectory = "/var/lib/prometheus/node-exporter";
inline constexpr const char* kMetricsFileName = "nicflash.prom";

// A label value as the format quotes it: backslash, double quote and line end escaped,
// bytes that are not UTF-8 replaced by U+FFFD.
std::string escapeLabelValue(const std::string& value);

// The file's text after the run: the series the run sets, and from previous (the file's
// text before it, may be empty or anything) the series of nicflash it does not set.
std::string metricsText(const RunResults& results, const std::string& previous);

// Replaces dir/nicflash.prom atomically (temporary name beside it, no link followed,
// synced, renamed). A missing dir is no failure and writes nothing. On failure returns
// false with the reason; nothing is left behind and the file there stays whole.
bool writeMetricsFile(const std::string& dir, const RunResults& results, std::string* reason);

// The metrics of runResults under root + kMetricsDirectory, except after runs that ended
// busy or with an invalid command line. A failure writes only a warning to the log.
void writeRunMetrics(const std::string& root);
