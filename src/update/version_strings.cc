// Build version texts such as "7.12b.4.3a": parse, compare, the force rule, trims.
#include "update/version_strings.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Only the first 63 characters of a version text are read, into a zero-filled
// 64-byte buffer, so the copy always ends in a terminator.
constexpr size_t kVersionTextLimit = 63;
constexpr const char* kPartSeparators = ".";
constexpr int kVersionParts = 4;

bool isWhiteSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Values beyond the int32 range saturate at its ends: no overflow, and a larger
// part never compares lower than a smaller one.
int32_t saturate(int64_t value) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  if (value > kMax) return static_cast<int32_t>(kMax);
  if (value < kMin) return static_cast<int32_t>(kMin);
  return static_cast<int32_t>(value);
}

// Reads decimal digits from `text` until the first non-digit; the caller has checked the form.
int64_t digitsValue(const char* text, bool negative) {
  // One past the int32 range is enough to saturate; stop growing there.
  constexpr int64_t kCap = int64_t{std::numeric_limits<int32_t>::max()} + 2;
  int64_t value = 0;
  for (; isDigit(*text); ++text) {
    if (value < kCap) value = value * 10 + (*text - '0');
  }
  return negative ? -value : value;
}

// atoi's reading of the third part: blanks (as isspace in the C locale), a sign, digits.
int32_t atoiValue(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  return saturate(digitsValue(text, negative));
}

// A part like "12b": digits, then one letter that is cut off.
bool parseLetteredPart(char* token, int32_t* digits, char* letter) {
  size_t length = std::strlen(token);
  char last = token[length - 1];
  if (!isAsciiLetter(last)) return false;
  *letter = last;
  token[length - 1] = '\0';
  if (!onlyDigits(token)) return false;
  *digits = saturate(digitsValue(token, false));
  return true;
}

int compareField(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

int isVersionString(const char* text, _build_version_t* record) {
  if (text == nullptr || record == nullptr) return 0;
  std::array<char, kVersionTextLimit + 1> copy{};
  std::memcpy(copy.data(), text, strnlen(text, kVersionTextLimit));
  for (char& c : copy) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }

  char* rest = nullptr;
  int parts = 0;
  for (char* token = strtok_r(copy.data(), kPartSeparators, &rest); token != nullptr;
       token = strtok_r(nullptr, kPartSeparators, &rest)) {
    ++parts;
    switch (parts) {
      case 1:
        if (!onlyDigits(token)) return 0;
        record->v0 = saturate(digitsValue(token, false));
        break;
      case 2:
        if (!parseLetteredPart(token, &record->v1D, &record->v1C)) return 0;
        break;
      case 3:
        record->v2 = atoiValue(token);
        break;
      case 4:
        if (!parseLetteredPart(token, &record->v3D, &record->v3C)) return 0;
        break;
      default:
        return 0;
    }
  }
  return parts == kVersionParts ? 1 : 0;
}

int cmp_versions(const _build_version_t* a, const _build_version_t* b) {
  if (a == nullptr || b == nullptr) return -2;
  const int order[] = {
      compareField(a->v0, b->v0),
      compareField(a->v1D, b->v1D),
      compareField(static_cast<signed char>(a->v1C), static_cast<signed char>(b->v1C)),
      compareField(a->v2, b->v2),
      compareField(a->v3D, b->v3D),
      compareField(static_cast<signed char>(a->v3C), static_cast<signed char>(b->v3C)),
  };
  for (int result : order) {
    if (result != 0) return result;
  }
  return 0;
}

int need_to_force_update(const char* first, const char* second) {
  _build_version_t firstVersion{};
  _build_version_t secondVersion{};
  bool firstValid = isVersionString(first, &firstVersion) == 1;
  bool secondValid = isVersionString(second, &secondVersion) == 1;
  if (!firstValid || !secondValid) return 1;
  int order = cmp_versions(&firstVersion, &secondVersion);
  return order == 0 || order == 1 ? 0 : 1;
}

void trim_left(char* text) {
  if (text == nullptr || *text == '\0') return;
  char* start = text;
  while (isWhiteSpace(*start)) ++start;
  if (start == text) return;
  std::memmove(text, start, std::strlen(start) + 1);
}

void trim_right(char* text) {
  if (text == nullptr || *text == '\0') return;
  for (size_t i = std::strlen(text); i > 0 && isWhiteSpace(text[i - 1]); --i) text[i - 1] = '\0';
}

int onlyDigits(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  for (; *text != '\0'; ++text) {
    if (!isDigit(*text)) return 0;
  }
  return 1;
}
