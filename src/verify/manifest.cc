// A manifest line: 64 hexadecimal digits, "  " or " *", a plain file name, a line end.
#include "verify/manifest.h"

#include <set>

#include "base/control_bytes.h"

namespace {

constexpr size_t kDigestDigits = 64;
constexpr size_t kMaxNameLength = 255;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool isListableName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameLength || name == "." || name == "..") return false;
  if (name[0] == '\\') return false;  // sha256sum would unescape it
  if (name == "-") return false;      // sha256sum would read its standard input
  for (char c : name) {
    if (c == '/' || isControlByte(c)) return false;
  }
  return true;
}

namespace {

// One line without its line end.
bool parseLine(const std::string& line, ManifestEntry* entry) {
  if (line.size() < kDigestDigits + 3) return false;
  std::string digest;
  for (size_t i = 0; i < kDigestDigits; ++i) {
    if (hexValue(line[i]) < 0) return false;
    digest += "0123456789abcdef"[hexValue(line[i])];
  }
  if (line[kDigestDigits] != ' ' || (line[kDigestDigits + 1] != ' ' && line[kDigestDigits + 1] != '*')) {
    return false;
  }
  entry->name = line.substr(kDigestDigits + 2);
  entry->sha256 = digest;
  return isListableName(entry->name);
}

}  // namespace

bool parseManifest(const std::string& text, std::vector<ManifestEntry>* entries, int* badLine) {
  entries->clear();
  *badLine = 1;
  if (text.empty()) return false;
  std::set<std::string> names;
  size_t from = 0;
  for (int number = 1; from < text.size(); ++number) {
    *badLine = number;
    const size_t end = text.find('\n', from);
    if (end == std::string::npos) return false;  // the last line lacks its line end
    ManifestEntry entry;
    if (!parseLine(text.substr(from, end - from), &entry)) return false;
    if (!names.insert(entry.name).second) return false;
    entries->push_back(std::move(entry));
    from = end + 1;
  }
  return true;
}
