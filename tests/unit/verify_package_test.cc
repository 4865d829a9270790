// The package verdict: which group refuses, its lines, and what the results file gets.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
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

// Stands in for the run's own list of file names. A name it accepts may lie in the package without
// being listed in the manifest.
bool isLogName(const std::string& name) { return name == "korvfwup.log"; }

class PackageVerdictTest : public ::testing::Test {
 protected:
  // Every test starts from two package files with no manifest, no signature and no trusted key,
  // and adds what it needs through writeManifest(), trustKey() and verifytest::sign().
  void SetUp() override {
    ASSERT_EQ(0, mkdir("pkg", 0755));
    ASSERT_EQ(0, mkdir("keys", 0755));
    ASSERT_EQ(0, mkdir("secret", 0700));
    writeFile("pkg/vtrflsh2", "tool");
    writeFile("pkg/7A10bc.bin", "image");
    places_.packageDir = dir_.path() + "/pkg";
    places_.trustedKeysDir = dir_.path() + "/keys";
    // This directory is not created here: a test that records a seq also shows that the
    // verification makes the missing directories.
    places_.acceptedSeqDir = dir_.path() + "/state/accepted-seq";
    places_.isRunFile = isLogName;
  }
  // The digests come from the literal contents, not from the files on disk, so a file changed
  // beforehand or later no longer matches. Call it before signing, because the signature covers
  // the manifest's exact bytes.
  void writeManifest() {
    writeFile("pkg/SHA256SUMS", sha256Hex("image") + "  7A10bc.bin\n" + sha256Hex("tool") + "  vtrflsh2\n");
  }
  // Makes the key pair in secret/ and copies just the public half into keys/, the directory the
  // verification reads. From then on the package is judged against a trusted key, for the rest of
  // the test.
  std::string trustKey() {
    const std::string id = verifytest::makeKeyPair(dir_.path() + "/secret", "site");
    std::filesystem::copy_file("secret/site.pub", "keys/site.pub");
    return id;
  }
  // places_ and now_ are read at each call, so a test can change them between two verdicts.
  PackageVerdict verdict(bool recordSeq = false) { return verifyPackage(places_, now_, recordSeq); }
  ScopedTestDir dir_;
  VerificationPlaces places_;
  // A fixed time keeps the verdicts independent of the machine's clock.
  std::time_t now_ = 1800000000;  // 2027-01-15T08:00:00Z
};

TEST_F(PackageVerdictTest, NoManifestAndNoKeysChangesNothing) {
  const PackageVerdict v = verdict();
  EXPECT_EQ(nullptr, v.error);
  EXPECT_TRUE(v.lines.empty());
  EXPECT_EQ("absent", v.manifest);
  EXPECT_FALSE(v.manifestSha256.has_value());
  // The content is not even a signature, yet nothing is refused: with no key to check it against,
  // its presence earns a notice and no more.
  writeFile("pkg/SHA256SUMS.minisig", "anything");
  EXPECT_EQ(std::vector<std::string>{"Package signature not checked: no trusted keys are configured.\n"},
            verdict().lines);
}

TEST_F(PackageVerdictTest, ChecksumsAloneVerifyEveryFileButTheRunsOwn) {
  writeManifest();
  writeFile("pkg/korvfwup.log", "an earlier run's log");
  const PackageVerdict v = verdict();
  // The message is evaluated just when the assertion fails, so lines[0] is not touched on a pass,
  // where the list could be empty.
  ASSERT_EQ(nullptr, v.error) << v.lines[0];
  EXPECT_EQ("verified", v.manifest);
  EXPECT_EQ(sha256Hex(readFile("pkg/SHA256SUMS")), *v.manifestSha256);
  // Two files count: neither the manifest nor the run's log is included.
  EXPECT_EQ(2, v.filesVerified);
  EXPECT_FALSE(v.signature.has_value());
  EXPECT_EQ(std::vector<std::string>{"Package verified: 2 files match SHA256SUMS.\n"}, v.lines);
  EXPECT_EQ(sha256Hex("image"), *manifestDigestOf(v.entries, "7A10bc.bin"));
  EXPECT_FALSE(manifestDigestOf(v.entries, "korvfwup.log").has_value());
}

TEST_F(PackageVerdictTest, EachGroupReportsAllItsFilesSorted) {
  writeManifest();
  // Created in reverse order of name, so that the sorted lines below cannot come from the order of
  // creation.
  writeFile("pkg/zz.bin", "x");
  writeFile("pkg/aa.bin", "x");
  PackageVerdict v = verdict();
  EXPECT_STREQ("package-manifest-incomplete", v.error);
  EXPECT_EQ("package-manifest-incomplete", v.manifest);
  EXPECT_EQ((std::vector<std::string>{"Error! Package file aa.bin is not listed in SHA256SUMS.\n",
                                      "Error! Package file zz.bin is not listed in SHA256SUMS.\n"}),
            v.lines);
  EXPECT_EQ(0, v.filesVerified);

  // The unlisted files go first, so that the listed ones are all that is left to complain about.
  std::filesystem::remove("pkg/zz.bin");
  std::filesystem::remove("pkg/aa.bin");
  writeFile("pkg/vtrflsh2", "swapped");
  // A missing file and a changed one share one error code and one sorted list; "7A10bc.bin" comes
  // before "vtrflsh2".
  std::filesystem::remove("pkg/7A10bc.bin");
  v = verdict();
  EXPECT_STREQ("package-file-mismatch", v.error);
  EXPECT_EQ((std::vector<std::string>{"Error! Package file 7A10bc.bin listed in SHA256SUMS is missing.\n",
                                      "Error! Package file vtrflsh2 does not match SHA256SUMS.\n"}),
            v.lines);
}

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
  // The verdict above passed with recordSeq false, and not even the parent directory was made.
  EXPECT_FALSE(testsupport::exists("state"));

  ASSERT_EQ(nullptr, verdict(true).error);
  EXPECT_EQ("9\n", readFile("state/accepted-seq/" + id));
  // The new signature takes the place of the first over an unchanged manifest, so the lower number
  // is all that differs: 8 against the recorded 9. The refusal must also leave the 9 in place, or
  // a second try with 8 would pass.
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
  // A recorded 100 would refuse seq=1 as a rollback if it were consulted. That the verdict passes
  // shows it was not read, and the unchanged "100\n" shows that recordSeq had no effect either.
  writeFile("state/accepted-seq/" + id, "100\n");
  ASSERT_TRUE(verifytest::sign("secret/site.key", "pkg/SHA256SUMS", "seq=1"));
  places_.acceptedSeqDir.clear();
  EXPECT_EQ(nullptr, verdict(true).error);
  EXPECT_EQ("100\n", readFile("state/accepted-seq/" + id));
}

TEST_F(PackageVerdictTest, UnsafeKeysComeFirstAndStillNameTheManifest) {
  writeManifest();
  trustKey();
  // chmod is not subject to the umask, so the key really becomes writable by group and others.
  chmod("keys/site.pub", 0666);
  const PackageVerdict v = verdict();
  EXPECT_STREQ("trusted-key-unsafe", v.error);
  EXPECT_EQ(std::vector<std::string>{"Error! Trusted key " + dir_.path() +
                                     "/keys/site.pub is not owned by root or is writable by other users; no "
                                     "package can be trusted.\n"},
            v.lines);
  // The digest is filled in although the keys already decided the verdict, so the results can
  // still say which manifest was refused.
  ASSERT_TRUE(v.manifestSha256.has_value());
  EXPECT_EQ(sha256Hex(readFile("pkg/SHA256SUMS")), *v.manifestSha256);
}

// Each kind of entry that would have the run write what nobody signed, listed or not.
struct PlantedEntry {
  const char* what;
  // Runs in the scratch directory, after the manifest is written and signed, so nothing it adds is
  // covered by either.
  std::function<void()> plant;
  const char* line;
  const char* nextLine = nullptr;  // where the planting adds a second entry
};

// Binding creates the socket's file, which stays when the descriptor is closed. The path must fit
// in sun_path; the address starts zeroed and the copy stops one byte short, so the text is
// terminated.
void plantSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(0, bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address));
  close(fd);
}

TEST_F(PackageVerdictTest, WithAManifestEveryEntryButARegularFileIsRefusedFirst) {
  // Symbolic links are judged as links, whatever they point to: even a listed name linked to
  // another listed file is refused. A relative target is resolved from the link's own directory,
  // so "vtrflsh2" means pkg/vtrflsh2. In the last row the line end and the 0x7f each print as "?".
  const std::vector<PlantedEntry> planted = {
      {"link to an image elsewhere",
       [&] {
         writeFile("unsigned.bin", "unsigned");
         symlink((dir_.path() + "/unsigned.bin").c_str(), "pkg/7A10mba.bin");
       },
       "Error! Package entry 7A10mba.bin is a symbolic link, not a regular file; a verified package holds "
       "regular files only.\n"},
      {"relative link into an unlisted subdirectory",
       [] {
         mkdir("pkg/extra", 0755);
         writeFile("pkg/extra/ump.bin", "unsigned");
         symlink("extra/ump.bin", "pkg/7A10ump.bin");
       },
       "Error! Package entry 7A10ump.bin is a symbolic link, not a regular file; a verified package holds "
       "regular files only.\n",
       "Error! Package entry extra is a directory, not a regular file; a verified package holds regular "
       "files "
       "only.\n"},
      {"the listed image's name linked to another listed image",
       [] {
         std::filesystem::remove("pkg/7A10bc.bin");
         symlink("vtrflsh2", "pkg/7A10bc.bin");
       },
       "Error! Package entry 7A10bc.bin is a symbolic link, not a regular file; a verified package holds "
       "regular files only.\n"},
      {"linked build version", [] { symlink("7A10bc.bin", "pkg/BuildVersion.txt"); },
       "Error! Package entry BuildVersion.txt is a symbolic link, not a regular file; a verified package "
       "holds regular files only.\n"},
      {"FIFO", [] { mkfifo("pkg/7A10ncsi.bin", 0666); },
       "Error! Package entry 7A10ncsi.bin is a FIFO, not a regular file; a verified package holds regular "
       "files only.\n"},
      {"directory", [] { mkdir("pkg/7A10asf.bin", 0755); },
       "Error! Package entry 7A10asf.bin is a directory, not a regular file; a verified package holds "
       "regular files only.\n"},
      {"socket", [&] { plantSocket(dir_.path() + "/pkg/7A10efi.bin"); },
       "Error! Package entry 7A10efi.bin is a socket, not a regular file; a verified package holds regular "
       "files only.\n"},
      {"device", [] { mknod("pkg/7A10l2t.bin", S_IFCHR | 0600, makedev(1, 3)); },
       "Error! Package entry 7A10l2t.bin is a device, not a regular file; a verified package holds regular "
       "files only.\n"},
      {"name with a line end", [] { symlink("7A10bc.bin", "pkg/a\nError! forged\x7f"); },
       "Error! Package entry a?Error! forged? is a symbolic link, not a regular file; a verified package "
       "holds regular files only.\n"},
  };
  // The unsigned pass has to come first: the key that trustKey() adds stays in keys/, since the
  // rows rebuild pkg and nothing else.
  for (const bool signedPackage : {false, true}) {
    if (signedPackage) trustKey();
    for (const PlantedEntry& entry : planted) {
      SCOPED_TRACE(std::string(entry.what) + (signedPackage ? ", signed" : ", checksums only"));
      // Removes what the previous row planted. Links are removed without following them, so their
      // targets outside pkg stay.
      std::filesystem::remove_all("pkg");
      ASSERT_EQ(0, mkdir("pkg", 0755));
      writeFile("pkg/vtrflsh2", "tool");
      writeFile("pkg/7A10bc.bin", "image");
      writeManifest();
      if (signedPackage) {
        ASSERT_TRUE(verifytest::sign("secret/site.key", "pkg/SHA256SUMS", "seq=1"));
      }
      writeFile("pkg/korvfwup.log", "an earlier run's log");  // the run's own names are not judged
      // The planting's own result is not checked here; if making the entry fails, for instance a
      // device node without the privilege for it, the expected line is missing below.
      entry.plant();
      const PackageVerdict v = verdict();
      EXPECT_STREQ("package-entry-not-regular", v.error);
      EXPECT_EQ("package-entry-not-regular", v.manifest);
      std::vector<std::string> lines = {entry.line};
      if (entry.nextLine != nullptr) lines.push_back(entry.nextLine);
      EXPECT_EQ(lines, v.lines);
      EXPECT_EQ(0, v.filesVerified);
      // The signature is reported even though the entries refuse the package.
      EXPECT_EQ(signedPackage, v.signature.has_value());
      if (signedPackage) continue;
      // Without a manifest (and without keys) the package keeps the rules it had.
      std::filesystem::remove("pkg/SHA256SUMS");
      EXPECT_EQ(nullptr, verdict().error);
    }
  }
}

TEST_F(PackageVerdictTest, EntryKindsAreToldTogetherSortedAndBeforeUnlistedFiles) {
  writeManifest();
  // An unlisted regular file is a fault of its own, but its line must not appear: the entries that
  // are not regular files decide the verdict alone.
  writeFile("pkg/zz-notes.txt", "unlisted");
  mkdir("pkg/sub", 0755);
  mkfifo("pkg/7A10ncsi.bin", 0600);
  const PackageVerdict v = verdict();
  EXPECT_STREQ("package-entry-not-regular", v.error);
  EXPECT_EQ(
      (std::vector<std::string>{
          "Error! Package entry 7A10ncsi.bin is a FIFO, not a regular file; a verified package holds "
          "regular files only.\n",
          "Error! Package entry sub is a directory, not a regular file; a verified package holds regular "
          "files only.\n"}),
      v.lines);
}

TEST_F(PackageVerdictTest, ControlBytesOfNamesAndTheTrustedCommentAreMasked) {
  writeManifest();
  // Printed as it is, this name would put a line of its own choosing into the log; masked, it
  // stays inside one line.
  writeFile("pkg/a\nError! Package verified.", "unlisted");
  PackageVerdict v = verdict();
  EXPECT_EQ(std::vector<std::string>{"Error! Package file a?Error! Package verified. is not listed in "
                                     "SHA256SUMS.\n"},
            v.lines);
  // Still unlisted, this file would refuse the signed package below as well.
  std::filesystem::remove("pkg/a\nError! Package verified.");
  const std::string id = trustKey();
  // Just the control bytes are replaced: the escape byte becomes "?", while the "[2J" after it is
  // printable and stays, which gives "release?[2J?".
  ASSERT_TRUE(verifytest::sign("secret/site.key", "pkg/SHA256SUMS", "release\x1b[2J\x7f 7.14a seq=3"));
  v = verdict();
  ASSERT_EQ(nullptr, v.error) << v.lines[0];
  EXPECT_EQ("Package signed by trusted key " + id + ": release?[2J? 7.14a seq=3\n", v.lines.back());
  EXPECT_EQ("release\x1b[2J\x7f 7.14a seq=3", v.signature->trustedComment) << "the results keep it as signed";
}

// A repeated key is named by its files and its id, not blamed on owner or mode; the
// lines of both kinds are sorted by the first path they name.
TEST_F(PackageVerdictTest, ARepeatedKeyNamesItsFilesAmongTheOtherKeyLines) {
  writeManifest();
  const std::string id = trustKey();
  std::filesystem::copy_file("secret/site.pub", "keys/a.pub");
  std::filesystem::copy_file("secret/site.pub", "keys/z.pub");
  // A second key pair, so that m.pub is not one more repeat of the first key.
  verifytest::makeKeyPair(dir_.path() + "/secret", "other");
  std::filesystem::copy_file("secret/other.pub", "keys/m.pub");
  // Write permission for the group is enough to refuse a key.
  chmod("keys/m.pub", 0664);
  const std::string keys = dir_.path() + "/keys/";
  const PackageVerdict v = verdict();
  EXPECT_STREQ("trusted-key-unsafe", v.error);
  // Each repeat is paired with the first file in order that holds the key, so three copies give
  // two lines, a with site and a with z, and none for site with z. Both start from a.pub and so
  // come before m.pub, although z.pub sorts after it.
  EXPECT_EQ((std::vector<std::string>{
                "Error! Trusted keys " + keys + "a.pub and " + keys + "site.pub hold the same key " + id +
                    "; keep one file per key.\n",
                "Error! Trusted keys " + keys + "a.pub and " + keys + "z.pub hold the same key " + id +
                    "; keep one file per key.\n",
                "Error! Trusted key " + keys +
                    "m.pub is not owned by root or is writable by other users; no package can be trusted.\n",
            }),
            v.lines);
}

}  // namespace
