// The SHA256SUMS grammar: what it accepts sha256sum accepts with the same verdict per
// file; what it refuses is reported by line.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"
#include "verify/crypto.h"
#include "verify/manifest.h"

namespace {

using testsupport::ScopedTestDir;
using testsupport::writeFile;

// The digest of "abc" and of "", the two contents the tables use.
const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kAbcUpper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";

std::string line(const std::string& digest, const std::string& name, const char* separator = "  ") {
  return digest + separator + name + "\n";
}

// sha256sum -c --strict over the manifest "M" in the current directory: its exit status,
// and OK or FAILED per file name (names unescaped as sha256sum escapes them).
int sha256sumCheck(std::map<std::string, std::string>* verdicts) {
  FILE* pipe = popen("sha256sum -c --strict M 2>/dev/null", "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
    std::string text = buffer;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t colon = text.rfind(": ");
    if (colon == std::string::npos) continue;
    std::string name = text.substr(0, colon);
    if (!name.empty() && name[0] == '\\') {
      std::string plain;
      for (size_t i = 1; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 1 < name.size()) ++i;
        plain += name[i];
      }
      name = plain;
    }
    (*verdicts)[name] = text.substr(colon + 2);
  }
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ManifestTest, EveryAcceptedManifestPassesSha256sumWithTheSameVerdicts) {
  ScopedTestDir dir;
  const std::string longName(255, 'n');
  const std::vector<std::string> names = {"abc.bin", "vtrflsh2", " lead", "trail ",
                                          "in side", "star*",    "a\\b",  "\xc3\xa9t\xc3\xa9",
                                          longName,  "--",       "...",   ".hidden"};
  for (const std::string& name : names) writeFile(name, "abc");
  writeFile("empty", "");
  struct Row {
    std::string manifest;
    const char* why;
  };
  std::string all;
  for (const std::string& name : names) all += line(kAbc, name);
  const Row rows[] = {
      {all, "names sha256sum takes byte for byte"},
      {line(kAbcUpper, "abc.bin") + line(kEmpty, "empty", " *"), "upper case digits, binary marker"},
      {line(kEmpty, "abc.bin") + line(kAbc, "vtrflsh2"), "a wrong digest fails the same file"},
      {line(kAbc, "gone"), "a missing file fails"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    std::vector<ManifestEntry> entries;
    int badLine = 0;
    ASSERT_TRUE(parseManifest(row.manifest, &entries, &badLine)) << badLine;
    writeFile("M", row.manifest);
    std::map<std::string, std::string> verdicts;
    const int status = sha256sumCheck(&verdicts);
    bool allMatch = true;
    for (const ManifestEntry& entry : entries) {
      const std::string content = testsupport::exists(entry.name) ? testsupport::readFile(entry.name) : "";
      const bool matches = testsupport::exists(entry.name) && sha256Hex(content) == entry.sha256;
      allMatch = allMatch && matches;
      const std::string& theirs = verdicts[entry.name];
      EXPECT_EQ(matches, theirs == "OK") << entry.name << ": sha256sum says " << theirs;
    }
    EXPECT_EQ(allMatch ? 0 : 1, status);
  }
}

TEST(ManifestTest, DigestsAreKeptInLowerCase) {
  std::vector<ManifestEntry> entries;
  int badLine = 0;
  ASSERT_TRUE(parseManifest(line(kAbcUpper, "x") + line(kEmpty, "y", " *"), &entries, &badLine));
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(kAbc, entries[0].sha256);
  EXPECT_EQ("x", entries[0].name);
  EXPECT_EQ("y", entries[1].name);
}

// Each of these, alone in a manifest beside a file "abc.bin" holding "abc", passes
// sha256sum -c --strict; nicflash refuses it at the line given.
TEST(ManifestTest, RefusesFormsSha256sumAccepts) {
  ScopedTestDir dir;
  writeFile("abc.bin", "abc");
  mkdir("sub", 0755);
  writeFile("sub/abc.bin", "abc");
  struct Row {
    std::string manifest;
    int badLine;
  };
  const std::string ok = line(kAbc, "abc.bin");
  const Row rows[] = {
      {kAbc + "  abc.bin", 1},                   // no line end on the last line
      {kAbc + "  abc.bin\r\n", 1},               // carriage return
      {" " + ok, 1},                             // leading space
      {"\t" + ok, 1},                            // leading tab
      {kAbc + " abc.bin\n", 1},                  // one space
      {kAbc + "\t abc.bin\n", 1},                // tab separator
      {"SHA256 (abc.bin) = " + kAbc + "\n", 1},  // tagged form
      {"\\" + ok, 1},                            // escaped name
      {line(kAbc, "sub/abc.bin"), 1},            // a path
      {line(kAbc, "./abc.bin"), 1},              // a path to the same file
      {ok + ok, 2},                              // the same name twice
      {ok + "\n", 2},                            // empty line
      {"\n" + ok, 1},                            // empty first line
      {ok + "# comment\n", 2},                   // comment
      {line(kAbc, dir.path() + "/abc.bin"), 1},  // absolute path
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.manifest);
    writeFile("M", row.manifest);
    std::map<std::string, std::string> verdicts;
    ASSERT_EQ(0, sha256sumCheck(&verdicts)) << "sha256sum should accept this";
    std::vector<ManifestEntry> entries;
    int badLine = 0;
    EXPECT_FALSE(parseManifest(row.manifest, &entries, &badLine));
    EXPECT_EQ(row.badLine, badLine);
  }
}

TEST(ManifestTest, RefusesEveryOtherBreakOfTheGrammarAtItsLine) {
  const std::string ok = line(kAbc, "a");
  struct Row {
    std::string manifest;
    int badLine;
  };
  const Row rows[] = {
      {"", 1},
      {line(kAbc.substr(1), "a"), 1},        // 63 digits
      {line(kAbc + "0", "a"), 1},            // 65 digits
      {line("g" + kAbc.substr(1), "a"), 1},  // not hexadecimal
      {kAbc + "  \n", 1},                    // no name
      {ok + line(kAbc, "."), 2},
      {ok + line(kAbc, ".."), 2},
      {ok + line(kAbc, "-"), 2},  // sha256sum reads its standard input for it
      {ok + line(kAbc, std::string(256, 'n')), 2},
      {ok + line(kAbc, "tab\there"), 2},
      {ok + line(kAbc, std::string("nul\0x", 5)), 2},
      {ok + line(kAbc, "del\x7f"), 2},
      {ok + line(kAbc, "b") + line(kAbc, "a"), 3},  // repeated, not next to its first
      {ok + line(kAbc, "b") + "x\n", 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.manifest);
    std::vector<ManifestEntry> entries;
    int badLine = 0;
    EXPECT_FALSE(parseManifest(row.manifest, &entries, &badLine));
    EXPECT_EQ(row.badLine, badLine);
  }
}

}  // namespace
