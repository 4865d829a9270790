// The sample lines of a metrics text, checked as this program writes them.
#include "log/metrics_reader.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "base/control_bytes.h"

namespace {

bool isNameChar(char c, bool first) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (!first && c >= '0' && c <= '9');
}

// A label set `{name="value",...}` from line[at], as the format writes one (only the three
// escapes); the position after it, or npos.
size_t labelSetEnd(const std::string& line, size_t at) {
  if (line[at] != '{') return at;
  ++at;
  while (at < line.size() && line[at] != '}') {
    const size_t name = at;
    while (at < line.size() && isNameChar(line[at], at == name)) ++at;
    if (at == name || line.compare(at, 2, "=\"") != 0) return std::string::npos;
    for (at += 2; at < line.size() && line[at] != '"'; ++at) {
      if (line[at] == '\\' && (++at >= line.size() || std::strchr("\\\"n", line[at]) == nullptr)) {
        return std::string::npos;
      }
    }
    if (at >= line.size()) return std::string::npos;
    ++at;
    if (at < line.size() && line[at] == ',') ++at;
  }
  return at < line.size() ? at + 1 : std::string::npos;
}

// A decimal number as this program writes them (no hexadecimal, no NaN): the value of a
// sample it carries over.
bool isDecimal(const std::string& text) {
  size_t at = text[0] == '-' ? 1 : 0;
  const size_t digits = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  if (at == digits) return false;
  if (at < text.size() && text[at] == '.') {
    const size_t fraction = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == fraction) return false;
  }
  return at == text.size();
}

// A sample line as this program writes them: the name, optional labels, one blank and a
// number, in UTF-8, nothing that could break the file it is carried into. The series
// itself (all but the value) is put in *series.
bool isSampleLine(const std::string& line, size_t nameEnd, std::string* series) {
  if (holdsControlBytes(line)) return false;
  const size_t blank = labelSetEnd(line, nameEnd);
  if (blank == std::string::npos || blank + 1 >= line.size() || line[blank] != ' ') return false;
  if (!isDecimal(line.substr(blank + 1)) || validUtf8(line) != line) return false;
  *series = line.substr(0, blank);
  return true;
}

}  // namespace

// The library's replacement, read back as text.
std::string validUtf8(const std::string& text) {
  using Json = nlohmann::json;
  return Json::parse(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
}

std::vector<SampleLine> sampleLines(const std::string& text) {
  std::vector<SampleLine> samples;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    from = end + 1;
    if (line.empty() || line[0] == '#') continue;
    const size_t nameEnd = line.find_first_of("{ ");
    if (nameEnd == std::string::npos) continue;
    std::string series;
    if (!isSampleLine(line, nameEnd, &series)) continue;
    samples.push_back({line.substr(0, nameEnd), std::move(series), std::move(line)});
  }
  return samples;
}
