// Trusted comment words: "name=value" among others, two of them with a fixed form.
#include "verify/trusted_comment.h"

#include <string>
#include <vector>

namespace {

// Splits a trusted comment into words and enforces the two whose prefixes stand here, passing over
// the others. parseTrustedComment goes through the words in order and stops at the first fault,
// handing the text after the prefix to parseUtcTime or parseSequenceNumber. After a refusal the
// words read before the fault stay filled in, so only the return value tells whether they count.
constexpr const char* kExpiresWord = "expires=";
constexpr const char* kSeqWord = "seq=";
// Fifteen digits stay below 10^15, well inside uint64_t, so the sum in parseSequenceNumber cannot
// overflow.
constexpr size_t kMaxSeqDigits = 15;
constexpr const char* kTimeForm = "YYYY-MM-DDTHH:MM:SSZ";

std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    // A run of separators gives no empty words, as only a non-empty word is pushed.
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Checks no bounds: text must hold at + count characters, which parseUtcTime makes sure of by
// comparing sizes first.
bool digitsAt(const std::string& text, size_t at, size_t count, int* value) {
  *value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    *value = *value * 10 + (text[i] - '0');
  }
  return true;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// The form's letters where it has them, digits where it has Y, M, D, H, S.
bool parseUtcTime(const std::string& text, std::time_t* when) {
  const std::string form = kTimeForm;
  if (text.size() != form.size()) return false;
  for (size_t i = 0; i < form.size(); ++i) {
    const bool digit = form[i] == 'Y' || form[i] == 'M' || form[i] == 'D' || form[i] == 'H' || form[i] == 'S';
    if (!digit && text[i] != form[i]) return false;
  }
  int year, month, day, hour, minute, second;
  if (!digitsAt(text, 0, 4, &year) || !digitsAt(text, 5, 2, &month) || !digitsAt(text, 8, 2, &day) ||
      !digitsAt(text, 11, 2, &hour) || !digitsAt(text, 14, 2, &minute) || !digitsAt(text, 17, 2, &second)) {
    return false;
  }
  // The month is tested before daysInMonth, which uses it as an index. 2027-02-29 is refused here,
  // 2028-02-29 passes.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return false;
  if (hour > 23 || minute > 59 || second > 59) return false;
  struct tm utc {};
  // struct tm counts years from 1900 and months from 0, and timegm reads it as UTC whatever the
  // local time zone.
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second;
  *when = timegm(&utc);
  return true;
}

bool holdsEnforcedWord(const std::string& text) {
  for (const std::string& word : wordsOf(text)) {
    // Only the prefix counts, so a malformed "seq=x" is found too, while "myseq=4" is not.
    if (startsWith(word, kExpiresWord) || startsWith(word, kSeqWord)) return true;
  }
  return false;
}

bool parseSequenceNumber(const std::string& text, uint64_t* value) {
  if (text.empty() || text.size() > kMaxSeqDigits) return false;
  *value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    *value = *value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

bool parseTrustedComment(const std::string& comment, TrustedCommentWords* words, std::string* repeated) {
  *words = TrustedCommentWords();
  auto repeat = [repeated](const char* word) {
    if (repeated != nullptr) *repeated = word;
    return false;
  };
  const size_t expiresLength = std::char_traits<char>::length(kExpiresWord);
  const size_t seqLength = std::char_traits<char>::length(kSeqWord);
  for (const std::string& word : wordsOf(comment)) {
    if (startsWith(word, kExpiresWord)) {
      // Tested before the value is parsed, so a second expires= is reported as a repeat even when
      // it is malformed.
      if (words->expiresText) return repeat(kExpiresWord);
      const std::string value = word.substr(expiresLength);
      if (!parseUtcTime(value, &words->expires)) return false;
      words->expiresText = value;
    } else if (startsWith(word, kSeqWord)) {
      uint64_t seq = 0;
      if (words->seq) return repeat(kSeqWord);
      if (!parseSequenceNumber(word.substr(seqLength), &seq)) return false;
      words->seq = seq;
    }
  }
  return true;
}
