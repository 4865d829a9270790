// The run's side of package verification: the accepted seq it records, and the stop
// signal that keeps it from recording one.
#include "main/verified_package.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "exec/stop_signals.h"
#include "log/run_results.h"
#include "nicflash/globals.h"
#include "test_support.h"
#include "verify/crypto.h"
#include "verify_test_support.h"

namespace {

using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

// A package signed with seq=7 in pkg/, its key trusted under the test's own root.
class VerifiedPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    szFwuplog = dir_.path() + "/test.log";
    std::filesystem::create_directories("root/etc/nicflash/trusted-keys");
    std::filesystem::create_directories("root/var/lib");
    ASSERT_EQ(0, mkdir("secret", 0700));
    ASSERT_EQ(0, mkdir("pkg", 0755));
    keyId_ = verifytest::makeKeyPair(dir_.path() + "/secret", "site");
    std::filesystem::copy_file("secret/site.pub", "root/etc/nicflash/trusted-keys/site.pub");
    writeFile("pkg/vtrflsh2", "tool");
    writeFile("pkg/SHA256SUMS", sha256Hex("tool") + "  vtrflsh2\n");
    ASSERT_TRUE(verifytest::sign("secret/site.key", "pkg/SHA256SUMS", "seq=7"));
    ASSERT_EQ(0, chdir("pkg"));
    const char* argv[] = {"nicflash"};
    recordRunStart("1.0.64", 1, argv);
  }
  void TearDown() override {
    ASSERT_EQ(0, chdir(dir_.path().c_str()));
    releaseStopSignalsForTesting();
  }
  std::string seqFile() const { return dir_.path() + "/root/var/lib/nicflash/accepted-seq/" + keyId_; }

  testsupport::ScopedTestDir dir_;
  std::string keyId_;
};

TEST_F(VerifiedPackageTest, TheSeqIsRecordedRightAfterTheVerificationPasses) {
  const RefusalFinding finding = packageVerificationFinding(dir_.path() + "/root", true);
  ASSERT_EQ(nullptr, finding.error) << finding.lines[0];
  EXPECT_EQ("7\n", readFile(seqFile()));
  ASSERT_TRUE(runResults.package.has_value());
  EXPECT_TRUE(runResults.package->verified);
  EXPECT_TRUE(packageWasVerified());
  EXPECT_EQ(sha256Hex("tool"), verifiedDigestOf("vtrflsh2").value_or("none"));
  EXPECT_FALSE(verifiedDigestOf("7A2Cbc.bin").has_value());
}

// The run ends as interrupted and ran nothing: its package is not accepted.
TEST_F(VerifiedPackageTest, AStopSignalNotedByThenRecordsNothing) {
  holdStopSignals();
  ASSERT_EQ(0, raise(SIGUSR1));
  const RefusalFinding finding = packageVerificationFinding(dir_.path() + "/root", true);
  EXPECT_EQ(nullptr, finding.error);
  EXPECT_TRUE(runInterrupted());
  EXPECT_FALSE(exists(seqFile()));
}

}  // namespace
