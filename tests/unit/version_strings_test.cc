// Version text parsing, ordering, the force rule and the small string helpers.
#include "update/version_strings.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace {

void expectRecord(const _build_version_t& expected, const _build_version_t& actual) {
  EXPECT_EQ(expected.v0, actual.v0);
  EXPECT_EQ(expected.v1D, actual.v1D);
  EXPECT_EQ(expected.v1C, actual.v1C);
  EXPECT_EQ(expected.v2, actual.v2);
  EXPECT_EQ(expected.v3D, actual.v3D);
  EXPECT_EQ(expected.v3C, actual.v3C);
}

std::optional<_build_version_t> parse(const char* text) {
  _build_version_t record{};
  if (isVersionString(text, &record) != 1) return std::nullopt;
  return record;
}

// 53 dots after a version put a last "9" at the 64th character, beyond what is read.
const std::string kNinthBeyondCut = "7.12b.4.3a" + std::string(53, '.') + "9";
// One dot fewer: the "9" is the 63rd character and becomes a fifth part.
const std::string kNinthWithinCut = "7.12b.4.3a" + std::string(52, '.') + "9";

TEST(VersionStrings, ReferenceForceRule) {
  struct Row {
    const char* first;
    const char* second;
    std::optional<_build_version_t> firstParsed;
    _build_version_t secondParsed;
    int cmp;  // of the two records, when both parse
    int force;
  };
  const Row rows[] = {
      {"7.12b.4.3a", "7.12b.4.3a", _build_version_t{7, 12, 'b', 4, 3, 'a'}, {7, 12, 'b', 4, 3, 'a'}, 0, 0},
      {"7.12b.4.3a", "7.12b.4.3b", _build_version_t{7, 12, 'b', 4, 3, 'a'}, {7, 12, 'b', 4, 3, 'b'}, -1, 1},
      {"7.12b.4.3b", "7.12b.4.3a", _build_version_t{7, 12, 'b', 4, 3, 'b'}, {7, 12, 'b', 4, 3, 'a'}, 1, 0},
      {"7.12b.4.3a", "7.12b.4.4a", _build_version_t{7, 12, 'b', 4, 3, 'a'}, {7, 12, 'b', 4, 4, 'a'}, -1, 1},
      // Numbers compare by value, not as text.
      {"7.12b.4.12a", "7.12b.4.4a", _build_version_t{7, 12, 'b', 4, 12, 'a'}, {7, 12, 'b', 4, 4, 'a'}, 1, 0},
      // Second part "3" has no letter.
      {"2.3.4a", "7.12b.4.4a", std::nullopt, {7, 12, 'b', 4, 4, 'a'}, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.first) + " vs " + row.second);
    std::optional<_build_version_t> first = parse(row.first);
    std::optional<_build_version_t> second = parse(row.second);
    ASSERT_EQ(row.firstParsed.has_value(), first.has_value());
    ASSERT_TRUE(second.has_value());
    expectRecord(row.secondParsed, *second);
    if (first) {
      expectRecord(*row.firstParsed, *first);
      EXPECT_EQ(row.cmp, cmp_versions(&*first, &*second));
    }
    EXPECT_EQ(row.force, need_to_force_update(row.first, row.second));
  }
}

TEST(VersionStrings, ParsesTheGrammarEdges) {
  struct Row {
    std::string text;
    _build_version_t parsed;
  };
  const Row rows[] = {
      {"7.12B.4.3A", {7, 12, 'b', 4, 3, 'a'}},
      {"7..12b.4.3a.", {7, 12, 'b', 4, 3, 'a'}},
      {".7.12b.4.3a", {7, 12, 'b', 4, 3, 'a'}},
      {"7.12b.x.3a", {7, 12, 'b', 0, 3, 'a'}},  // the third part is read as atoi does
      {"7.12b.4c.3a", {7, 12, 'b', 4, 3, 'a'}},
      {"7.12b.-4.3a", {7, 12, 'b', -4, 3, 'a'}},
      {"7.12b.+4.3a", {7, 12, 'b', 4, 3, 'a'}},
      {"7.12b. \t4x.3a", {7, 12, 'b', 4, 3, 'a'}},
      {"007.0012b.4.03z", {7, 12, 'b', 4, 3, 'z'}},
      {kNinthBeyondCut, {7, 12, 'b', 4, 3, 'a'}},
      // Out of the int32 range: the value saturates at the range's end.
      {"99999999999.2147483648b.-99999999999.2147483647a", {INT_MAX, INT_MAX, 'b', INT_MIN, INT_MAX, 'a'}},
      {"0000000000000000000007.1a.1.1a", {7, 1, 'a', 1, 1, 'a'}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::optional<_build_version_t> parsed = parse(row.text.c_str());
    ASSERT_TRUE(parsed.has_value());
    expectRecord(row.parsed, *parsed);
  }
}

TEST(VersionStrings, RejectsWhatIsNotAVersion) {
  const std::string rejected[] = {
      "7.b.4.3a",      // no digits before the letter
      "7.12bc.4.3a",   // a letter left after the last one is cut off
      "7.12b.4.3",     // fourth part without letter
      "7.12b.4.3a.1",  // five parts
      "7.12b.4",       // three parts
      "",
      "...",
      " 7.12b.4.3a",  // no trimming before the parse
      "7.12b.4.3a\n",
      "+7.12b.4.3a",
      "7.12b.4.3\xe9",  // only A to Z and a to z are letters
      "7.-12b.4.3a",
      kNinthWithinCut,
  };
  for (const std::string& text : rejected) {
    SCOPED_TRACE(text);
    _build_version_t record{};
    EXPECT_EQ(0, isVersionString(text.c_str(), &record));
  }
  _build_version_t record{};
  EXPECT_EQ(0, isVersionString(nullptr, &record));
  EXPECT_EQ(0, isVersionString("7.12b.4.3a", nullptr));
}

TEST(VersionStrings, FailedParseKeepsWhatWasReadAndLeavesTheRest) {
  _build_version_t record{-5, -5, 'q', -5, -5, 'q'};
  EXPECT_EQ(0, isVersionString("7.12B", &record));
  expectRecord({7, 12, 'b', -5, -5, 'q'}, record);

  // The letter is taken before the digits in front of it are judged.
  record = {-5, -5, 'q', -5, -5, 'q'};
  EXPECT_EQ(0, isVersionString("8.x1c.4.3a", &record));
  expectRecord({8, -5, 'c', -5, -5, 'q'}, record);

  const std::string text = "7.12B.4.3A";
  record = {};
  EXPECT_EQ(1, isVersionString(text.c_str(), &record));
  EXPECT_EQ("7.12B.4.3A", text);  // the caller's text is not changed
}

TEST(VersionStrings, ComparesFieldByFieldInOrder) {
  struct Row {
    _build_version_t a;
    _build_version_t b;
    int expected;
  };
  const Row rows[] = {
      {{7, 12, 'b', 4, 3, 'a'}, {7, 12, 'b', 4, 3, 'a'}, 0},
      {{6, 99, 'z', 99, 99, 'z'}, {7, 0, 'a', 0, 0, 'a'}, -1},  // the first field decides
      {{7, 12, 'c', 0, 0, 'a'}, {7, 12, 'b', 9, 9, 'z'}, 1},
      {{7, 12, 'b', -4, 3, 'a'}, {7, 12, 'b', 0, 3, 'a'}, -1},  // negative third part is lowest
      {{7, 12, 'b', 4, 3, 'a'}, {7, 12, 'b', 4, 3, 'b'}, -1},
      {{7, 13, 'a', 4, 3, 'a'}, {7, 12, 'z', 4, 3, 'a'}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.a.v0 << "." << row.a.v1D << row.a.v1C << "." << row.a.v2 << "."
                                    << row.a.v3D << row.a.v3C);
    EXPECT_EQ(row.expected, cmp_versions(&row.a, &row.b));
    EXPECT_EQ(-row.expected, cmp_versions(&row.b, &row.a));
  }
  _build_version_t a{};
  EXPECT_EQ(-2, cmp_versions(nullptr, &a));
  EXPECT_EQ(-2, cmp_versions(&a, nullptr));
  EXPECT_EQ(-2, cmp_versions(nullptr, nullptr));
}

TEST(VersionStrings, ForcesUnlessBothReadAndFirstIsNotOlder) {
  struct Row {
    const char* first;
    const char* second;
    int force;
  };
  const Row rows[] = {
      {"7.12B.4.3A", "7.12b.4.3a", 0},
      {"7.12b.-4.3a", "7.12b.0.3a", 1},
      {"7.12b.0.3a", "7.12b.-4.3a", 0},
      {"8.1a.0.0a", "7.99z.99.99z", 0},
      {"7.12b.4.3a", "", 1},
      {"", "7.12b.4.3a", 1},
      {"bogus", "bogus", 1},  // the same invalid text still asks for the update
      {"2.3.4a", "7.12b", 1},
      {nullptr, "7.12b.4.3a", 1},
      {"7.12b.4.3a", nullptr, 1},
      {nullptr, nullptr, 1},
      // Both saturate to the same value and compare equal.
      {"2147483648.1a.1.1a", "2147483647.1a.1.1a", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << (row.first ? row.first : "(null)") << " vs "
                                    << (row.second ? row.second : "(null)"));
    EXPECT_EQ(row.force, need_to_force_update(row.first, row.second));
  }
}

TEST(VersionStrings, TrimsExactlyTabLineEndReturnAndSpace) {
  struct Row {
    std::string text;
    std::string left;
    std::string right;
  };
  const Row rows[] = {
      {"\t \r\n", "", ""},
      {"  x ", "x ", "  x"},
      {"x", "x", "x"},
      {"", "", ""},
      {"\vx\v", "\vx\v", "\vx\v"},  // vertical tab and form feed are not white space
      {"\fx\f", "\fx\f", "\fx\f"},
      {"\r\n7.12b.4.3a\r\n", "7.12b.4.3a\r\n", "\r\n7.12b.4.3a"},
      {" a b ", "a b ", " a b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.text));
    std::string left = row.text;
    trim_left(left.data());
    EXPECT_EQ(row.left, std::string(left.c_str()));
    std::string right = row.text;
    trim_right(right.data());
    EXPECT_EQ(row.right, std::string(right.c_str()));
  }
  trim_left(nullptr);
  trim_right(nullptr);
}

TEST(VersionStrings, OnlyDigits) {
  struct Row {
    const char* text;
    int expected;
  };
  const Row rows[] = {
      {"007", 1}, {"0", 1},  {"1234567890", 1}, {"", 0},     {"+7", 0},    {"7 ", 0},
      {"-1", 0},  {" 7", 0}, {"7a", 0},         {"\xb7", 0}, {nullptr, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text ? row.text : "(null)");
    EXPECT_EQ(row.expected, onlyDigits(row.text));
  }
}

}  // namespace
