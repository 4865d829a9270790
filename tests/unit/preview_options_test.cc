// The preview's command line: what each option sets, and the lines it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preview/options.h"

namespace {

using preview::Options;

// Builds an argv as main() would get it. The program name goes in before any pointer is taken,
// because an insert can move the strings and leave earlier pointers dangling. words is a copy that
// lives until the call returns, and argc leaves out the closing null pointer.
bool parse(std::vector<std::string> words, Options* o, std::string* err) {
  words.insert(words.begin(), "nicflash-preview");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return preview::parseOptions(static_cast<int>(words.size()), argv.data(), o, err);
}

TEST(PreviewOptions, EveryOptionReachesItsField) {
  Options o;
  std::string err;
  ASSERT_TRUE(
      parse({"-n", "/opt/nicflash", "-m", "silent-forced-update", "-o", "r.json", "-j", "3",
             "--split-variant", "serdes", "--sim-dir", "/sim", "--timeout", "20", "-q", "pkg", "a", "b"},
            &o, &err))
      << err;
  EXPECT_EQ(o.nicflash, "/opt/nicflash");
  EXPECT_EQ(o.mode, "silent-forced-update");
  EXPECT_EQ(o.json, "r.json");
  EXPECT_EQ(o.jobs, 3);
  EXPECT_EQ(o.splitVariant, "serdes");
  EXPECT_EQ(o.simDir, "/sim");
  EXPECT_EQ(o.timeoutSeconds, 20);
  EXPECT_TRUE(o.quiet);
  // The first word that is neither an option nor an option's value is the package; the words after
  // it are results.
  EXPECT_EQ(o.package, "pkg");
  EXPECT_EQ(o.results, (std::vector<std::string>{"a", "b"}));
}

TEST(PreviewOptions, DefaultsAndOptionsAfterThePackageAreResults) {
  Options o;
  std::string err;
  ASSERT_TRUE(parse({"pkg", "fleet", "-q"}, &o, &err)) << err;
  EXPECT_EQ(o.mode, "update");
  // Since --jobs refuses 0, a 0 here means that the option was not given.
  EXPECT_EQ(o.jobs, 0);
  EXPECT_EQ(o.splitVariant, "both");
  EXPECT_EQ(o.timeoutSeconds, 120);
  EXPECT_FALSE(o.quiet);
  // Option reading ends at the package, so -q is taken as a results path and quiet stays false
  // above.
  EXPECT_EQ(o.results, (std::vector<std::string>{"fleet", "-q"}));
  Options help;
  // Help and version pass without a package, although other lines that lack their operands are
  // refused.
  ASSERT_TRUE(parse({"--help"}, &help, &err));
  EXPECT_TRUE(help.help);
  Options version;
  ASSERT_TRUE(parse({"--version"}, &version, &err));
  EXPECT_TRUE(version.version);
}

TEST(PreviewOptions, RefusesWhatCannotBeRun) {
  // Each row has one fault. "2x" shows that a number with text behind it is refused as a whole,
  // not read as 2.
  const std::pair<std::vector<std::string>, const char*> kCases[] = {
      {{"pkg"}, "a package directory and at least one results file or directory are needed"},
      {{"-m", "update-all", "pkg", "fleet"}, "unknown mode update-all"},
      {{"-j", "0", "pkg", "fleet"}, "--jobs needs a number above 0"},
      {{"-j", "2x", "pkg", "fleet"}, "--jobs needs a number above 0"},
      {{"--timeout", "-5", "pkg", "fleet"}, "--timeout needs a number of seconds"},
      {{"--split-variant", "fibre", "pkg", "fleet"}, "--split-variant takes both, copper or serdes"},
      {{"--frobnicate", "pkg", "fleet"}, "unknown option --frobnicate"},
  };
  for (const auto& [words, want] : kCases) {
    Options o;
    std::string err;
    EXPECT_FALSE(parse(words, &o, &err)) << words[0];
    EXPECT_EQ(err, want) << words[0];
  }
}

TEST(PreviewOptions, ModesCarryNicflashsArguments) {
  ASSERT_NE(preview::findMode("silent-forced-update"), nullptr);
  EXPECT_EQ(preview::findMode("silent-forced-update")->arguments, (std::vector<std::string>{"-s", "-force"}));
  EXPECT_EQ(preview::findMode("update")->arguments, std::vector<std::string>{});
  // Inventories come from runs of this mode, but it is not one a preview can run, so the lookup
  // gives null.
  EXPECT_EQ(preview::findMode("version-report"), nullptr);
}

}  // namespace
