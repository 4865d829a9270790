// The package judged once for the whole preview, and the manifest each scratch copy gets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "preview/package_check.h"
#include "test_support.h"
#include "verify/crypto.h"
#include "verify/manifest.h"
#include "verify_test_support.h"

namespace {

using testsupport::ScopedTestDir;
using testsupport::writeFile;

std::vector<ManifestEntry> parsed(const std::string& text) {
  std::vector<ManifestEntry> entries;
  int badLine = 0;
  EXPECT_TRUE(parseManifest(text, &entries, &badLine)) << "line " << badLine << " of\n" << text;
  return entries;
}

// The program and the flash tool the copy really holds get their own digests, a library
// the copy never holds loses its line, every other line stays as the package lists it.
TEST(PreviewPackageCheck, ScratchManifestListsWhatTheCopyHolds) {
  ScopedTestDir dir;
  writeFile("stand-in", "the program the hosts run");
  writeFile("sim-tool", "simulated tool");
  preview::SandboxSetup setup;
  setup.nicflash = dir.path() + "/stand-in";
  setup.simTool = dir.path() + "/sim-tool";
  const std::string image(64, 'a'), tool(64, 'b'), program(64, 'c'), library(64, 'd');
  const std::string manifest = image + "  7A10bc.bin\n" + program + " *nicflash\n" + library +
                               "  libzvmapi.so.6\n" + tool + "  vtrflsh2\n" + image + "  BuildVersion.txt\n";
  std::string text, err;
  ASSERT_TRUE(preview::scratchManifestOf(parsed(manifest), setup, &text, &err)) << err;
  EXPECT_EQ(text, image + "  7A10bc.bin\n" + sha256Hex("the program the hosts run") + "  nicflash\n" +
                      sha256Hex("simulated tool") + "  vtrflsh2\n" + image + "  BuildVersion.txt\n");
  EXPECT_EQ(parsed(text).size(), 4u);

  // A program that cannot be read is the preview's own failure, named with its path.
  setup.nicflash = dir.path() + "/gone";
  EXPECT_FALSE(preview::scratchManifestOf(parsed(manifest), setup, &text, &err));
  EXPECT_NE(err.find(dir.path() + "/gone"), std::string::npos) << err;
}

// The verdict is the run's, against the keys given; the replay guard is left out, so a
// signed package with a sequence number passes and no state is written anywhere.
TEST(PreviewPackageCheck, JudgesWithTheGivenKeysAndRecordsNoSequenceNumber) {
  ScopedTestDir dir;
  ASSERT_EQ(mkdir("keys", 0755), 0);
  ASSERT_EQ(mkdir("package", 0755), 0);
  const std::string keyId = verifytest::makeKeyPair(dir.path() + "/keys", "site");
  ASSERT_EQ(rename("keys/site.key", "site.key"), 0);
  writeFile("package/7A10bc.bin", "image");
  writeFile("package/SHA256SUMS", sha256Hex("image") + "  7A10bc.bin\n");
  ASSERT_TRUE(verifytest::sign(dir.path() + "/site.key", "package/SHA256SUMS", "seq=7"));

  PackageVerdict verdict = preview::judgePackage(dir.path() + "/package", dir.path() + "/keys");
  ASSERT_EQ(verdict.error, nullptr) << (verdict.lines.empty() ? "" : verdict.lines[0]);
  EXPECT_EQ(verdict.manifest, "verified");
  EXPECT_EQ(verdict.lines,
            (std::vector<std::string>{"Package verified: 1 files match SHA256SUMS.\n",
                                      "Package signed by trusted key " + keyId + ": seq=7\n"}));

  // An image changed after signing is refused as every host would refuse it.
  writeFile("package/7A10bc.bin", "imagf");
  verdict = preview::judgePackage(dir.path() + "/package", dir.path() + "/keys");
  EXPECT_STREQ(verdict.error, "package-file-mismatch");

  // Without keys a signature is not checked, and the manifest still is.
  writeFile("package/7A10bc.bin", "image");
  verdict = preview::judgePackage(dir.path() + "/package", dir.path() + "/no-keys");
  EXPECT_EQ(verdict.error, nullptr);
  EXPECT_EQ(verdict.lines,
            (std::vector<std::string>{"Package signature not checked: no trusted keys are configured.\n",
                                      "Package verified: 1 files match SHA256SUMS.\n"}));
}

// Keys given with --trusted-keys are judged as nicflash-package check judges them: a
// directory of the user who runs the preview holds trusted keys, where the machine's own
// place must be root's. The names a run writes need no listing there either.
TEST(PreviewPackageCheck, GivenKeysMayBeTheUsersAndRunNamesNeedNoListing) {
  constexpr uid_t kUser = 65534;
  ScopedTestDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir("keys", 0755), 0);
  ASSERT_EQ(mkdir("package", 0755), 0);
  const std::string keyId = verifytest::makeKeyPair(dir.path() + "/keys", "site");
  ASSERT_EQ(rename("keys/site.key", "site.key"), 0);
  ASSERT_EQ(chown("keys", kUser, kUser), 0);
  ASSERT_EQ(chown("keys/site.pub", kUser, kUser), 0);
  writeFile("package/7A10bc.bin", "image");
  writeFile("package/SHA256SUMS", sha256Hex("image") + "  7A10bc.bin\n");
  // A run's temporary answer file and a log that fell back into the package.
  writeFile("package/q", "q\n");
  writeFile("package/korvfwup.log", "a run's log\n");
  ASSERT_TRUE(verifytest::sign(dir.path() + "/site.key", "package/SHA256SUMS", "seq=7"));
  const std::string package = dir.path() + "/package", keys = dir.path() + "/keys";

  // Root runs the preview: the user's directory is no place for trusted keys.
  PackageVerdict verdict = preview::judgePackage(package, keys, KeyOwners::kRootOrEffectiveUser);
  EXPECT_STREQ(verdict.error, "trusted-key-unsafe");

  ASSERT_EQ(seteuid(kUser), 0);
  verdict = preview::judgePackage(package, keys, KeyOwners::kRootOrEffectiveUser);
  const PackageVerdict serverRule = preview::judgePackage(package, keys);
  ASSERT_EQ(seteuid(0), 0);
  ASSERT_EQ(verdict.error, nullptr) << (verdict.lines.empty() ? "" : verdict.lines[0]);
  EXPECT_EQ(verdict.lines.back(), "Package signed by trusted key " + keyId + ": seq=7\n");
  // The machine's own place keeps the server's rule whoever runs the preview.
  EXPECT_STREQ(serverRule.error, "trusted-key-unsafe");
}

}  // namespace
