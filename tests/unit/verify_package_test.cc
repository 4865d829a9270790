// The package verdict: which group refuses, its lines, and what the results file gets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "verify/crypto.h"
#include "verify/package_verification.h"
#include "verify_test_support.h"

namespace {

using testsupport::readFile;
using testsupport::ScopedTestDir;
using testsupport::writeFile;

// Exempts a single name, so that a stray file such as zz.bin still has to be listed.
bool isLogName(const std::string& name) { return name == "korvfwup.log"; }

// A small package, a trusted keys directory and a place for the secret key, side by side. Tests
// change the files or places_ first and then call verdict(), which judges what is on disk at that
// moment.
class PackageVerdictTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, mkdir("pkg", 0755));
    ASSERT_EQ(0, mkdir("keys", 0755));
    // Key pairs are made here, outside keys, so that making a pair does not by itself make it
    // trusted.
    ASSERT_EQ(0, mkdir("secret", 0700));
    writeFile("pkg/vtrflsh2", "tool");
    writeFile("pkg/7A10bc.bin", "image");
    places_.packageDir = dir_.path() + "/pkg";
    places_.trustedKeysDir = dir_.path() + "/keys";
    // This directory is not created here, which lets a test see whether a verdict made it.
    places_.acceptedSeqDir = dir_.path() + "/state/accepted-seq";
    places_.isRunFile = isLogName;
  }
  // The digests come from the contents SetUp wrote, not from the files as they are now, so a file
  // changed afterwards, or before, no longer matches.
  void writeManifest() {
    writeFile("pkg/SHA256SUMS", sha256Hex("image") + "  7A10bc.bin\n" + sha256Hex("tool") + "  vtrflsh2\n");
  }
  // Only the public half is copied to the trusted directory. The returned id is also the name of
  // the key's file under accepted-seq.
  std::string trustKey() {
    const std::string id = verifytest::makeKeyPair(dir_.path() + "/secret", "site");
    std::filesystem::copy_file("secret/site.pub", "keys/site.pub");
    return id;
  }
  // now_ is fixed, so a verdict does not depend on the clock. recordSeq is off unless a test asks
  // for it, which keeps plain checks from leaving state behind.
  PackageVerdict verdict(bool recordSeq = false) { return verifyPackage(places_, now_, recordSeq); }
  ScopedTestDir dir_;
  VerificationPlaces places_;
  std::time_t now_ = 1800000000;  // 2027-01-15T08:00:00Z
};

// With nothing to check, the verdict has no error and no lines. A signature file alone does not
// change that to a refusal; it adds a notice that no key was there to check it.
TEST_F(PackageVerdictTest, NoManifestAndNoKeysChangesNothing) {
  const PackageVerdict v = verdict();
  EXPECT_EQ(nullptr, v.error);
  EXPECT_TRUE(v.lines.empty());
  EXPECT_EQ("absent", v.manifest);
  EXPECT_FALSE(v.manifestSha256.has_value());
  writeFile("pkg/SHA256SUMS.minisig", "anything");
  EXPECT_EQ(std::vector<std::string>{"Package signature not checked: no trusted keys are configured.\n"},
            verdict().lines);
}

// The log is neither listed nor refused, and it is left out of the count: three files besides the
// manifest, two verified. It has no digest to look up either.
TEST_F(PackageVerdictTest, ChecksumsAloneVerifyEveryFileButTheRunsOwn) {
  writeManifest();
  writeFile("pkg/korvfwup.log", "an earlier run's log");
  const PackageVerdict v = verdict();
  // lines[0] is read only if the assertion fails, and a verdict with an error is expected to carry
  // at least one line.
  ASSERT_EQ(nullptr, v.error) << v.lines[0];
  EXPECT_EQ("verified", v.manifest);
  EXPECT_EQ(sha256Hex(readFile("pkg/SHA256SUMS")), *v.manifestSha256);
  EXPECT_EQ(2, v.filesVerified);
  EXPECT_FALSE(v.signature.has_value());
  EXPECT_EQ(std::vector<std::string>{"Package verified: 2 files match SHA256SUMS.\n"}, v.lines);
  EXPECT_EQ(sha256Hex("image"), *manifestDigestOf(v.entries, "7A10bc.bin"));
  EXPECT_FALSE(manifestDigestOf(v.entries, "korvfwup.log").has_value());
}

// Unlisted files form one group; missing and changed files form another. The first verdict counts
// 0 files verified although both listed files match, so the count is not a partial result.
TEST_F(PackageVerdictTest, EachGroupReportsAllItsFilesSorted) {
  writeManifest();
  writeFile("pkg/zz.bin", "x");
  writeFile("pkg/aa.bin", "x");
  PackageVerdict v = verdict();
  EXPECT_STREQ("package-manifest-incomplete", v.error);
  EXPECT_EQ("package-manifest-incomplete", v.manifest);
  EXPECT_EQ((std::vector<std::string>{"Error! Package file aa.bin is not listed in SHA256SUMS.\n",
                                      "Error! Package file zz.bin is not listed in SHA256SUMS.\n"}),
            v.lines);
  EXPECT_EQ(0, v.filesVerified);

  // The strays go first, so that the next verdict has only listed files to complain about.
  std::filesystem::remove("pkg/zz.bin");
  std::filesystem::remove("pkg/aa.bin");
  writeFile("pkg/vtrflsh2", "swapped");
  std::filesystem::remove("pkg/7A10bc.bin");
  v = verdict();
  EXPECT_STREQ("package-file-mismatch", v.error);
  // The order is by file name, not by kind of fault: the missing 7A10bc.bin comes before the
  // changed vtrflsh2.
  EXPECT_EQ((std::vector<std::string>{"Error! Package file 7A10bc.bin listed in SHA256SUMS is missing.\n",
                                      "Error! Package file vtrflsh2 does not match SHA256SUMS.\n"}),
            v.lines);
}

// Accepting a package and remembering its number are separate steps. The first verdict reads seq 9
// and writes nothing; the second stores 9, creating the directory on the way. The package signed
// again with 8 is then refused as lower, and the stored 9 stays.
TEST_F(PackageVerdictTest, ASignedPackageRecordsItsSeqOnlyWhenAsked) {
  writeManifest();
  const std::string id = trustKey();
  ASSERT_TRUE(verifytest::sign("secret/site.key", "pkg/SHA256SUMS", "release 7.14a seq=9"));
  PackageVerdict v = verdict(false);
  ASSERT_EQ(nullptr, v.error) << v.lines[0];
  ASSERT_TRUE(v.signature.has_value());
  EXPECT_EQ(id, v.signature->keyId);
  EXPECT_EQ("release 7.14a seq=9", v.signature->trustedComment);
  EXPECT_EQ(9u, *v.signature->seq);
  EXPECT_FALSE(v.signature->expires.has_value());
  EXPECT_EQ((std::vector<std::string>{"Package verified: 2 files match SHA256SUMS.\n",
                                      "Package signed by trusted key " + id + ": release 7.14a seq=9\n"}),
            v.lines);
  EXPECT_FALSE(testsupport::exists("state"));

  ASSERT_EQ(nullptr, verdict(true).error);
  EXPECT_EQ("9\n", readFile("state/accepted-seq/" + id));
  // Signing again replaces the signature; the manifest itself is unchanged.
  ASSERT_TRUE(verifytest::sign("secret/site.key", "pkg/SHA256SUMS", "seq=8"));
  v = verdict(true);
  EXPECT_STREQ("package-rollback", v.error);
  EXPECT_EQ(
      std::vector<std::string>{"Error! The package sequence number 8 is lower than 9, already accepted from "
                               "key " +
                               id + ".\n"},
      v.lines);
  ASSERT_TRUE(v.manifestSha256.has_value()) << "the manifest was read for the signature";
  EXPECT_EQ("9\n", readFile("state/accepted-seq/" + id));
}

// A preview judges for other machines: no state of this one is read or written.
TEST_F(PackageVerdictTest, WithoutAStateDirectoryTheReplayGuardIsLeftOut) {
  writeManifest();
  const std::string id = trustKey();
  std::filesystem::create_directories("state/accepted-seq");
  writeFile("state/accepted-seq/" + id, "100\n");
  ASSERT_TRUE(verifytest::sign("secret/site.key", "pkg/SHA256SUMS", "seq=1"));
  // With the directory in use, seq 1 against the stored 100 would be a rollback. Clearing the path
  // lets it pass, and 100 stays in the file although recording was asked for.
  places_.acceptedSeqDir.clear();
  EXPECT_EQ(nullptr, verdict(true).error);
  EXPECT_EQ("100\n", readFile("state/accepted-seq/" + id));
}

// The package is also unsigned, yet the verdict names the key, so the state of the keys is judged
// before the signature. The manifest's digest is filled in even though this verdict stops early.
TEST_F(PackageVerdictTest, UnsafeKeysComeFirstAndStillNameTheManifest) {
  writeManifest();
  trustKey();
  chmod("keys/site.pub", 0666);
  const PackageVerdict v = verdict();
  EXPECT_STREQ("trusted-key-unsafe", v.error);
  EXPECT_EQ(std::vector<std::string>{"Error! Trusted key " + dir_.path() +
                                     "/keys/site.pub is not owned by root or is writable by other users; no "
                                     "package can be trusted.\n"},
            v.lines);
  ASSERT_TRUE(v.manifestSha256.has_value());
  EXPECT_EQ(sha256Hex(readFile("pkg/SHA256SUMS")), *v.manifestSha256);
}

}  // namespace
