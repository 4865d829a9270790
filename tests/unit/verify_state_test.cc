// The trusted keys directory and the accepted sequence numbers: who may change them,
// and what a run makes of them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_support.h"
#include "verify/accepted_seq.h"
#include "verify/trusted_keys.h"
#include "verify_test_support.h"

namespace {

using testsupport::readFile;
using testsupport::ScopedTestDir;
using testsupport::writeFile;

// Any uid but 0 would do: SetUp insists on root, so a file given to this user counts as owned by
// someone else.
constexpr uid_t kOtherUser = 65534;

// Key pairs are made in made/ and copied into etc/trusted-keys, the directory under test. Relative
// and absolute paths are mixed freely, which works only while the directory of dir_ is the working
// directory.
class TrustedKeysTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Only root may give files away with chown, and whatever the tests create must belong to root
    // to start out acceptable. A failed assertion here keeps the test body from running.
    ASSERT_EQ(0, geteuid()) << "the owner rules are tested as root";
    ASSERT_EQ(0, mkdir("made", 0755));
    ASSERT_EQ(0, mkdir("etc", 0755));
    ASSERT_EQ(0, mkdir(keys_.c_str(), 0755));
    // The pairs live outside etc, so a test can wipe etc and install the same keys again.
    siteId_ = verifytest::makeKeyPair(dir_.path() + "/made", "site");
    otherId_ = verifytest::makeKeyPair(dir_.path() + "/made", "other");
  }
  void install(const std::string& key, const std::string& as) {
    // copy_file throws when the target exists, so a name can be installed once per fresh
    // directory.
    std::filesystem::copy_file("made/" + key + ".pub", keys_ + "/" + as);
  }
  std::string path(const std::string& name) const { return dir_.path() + "/" + keys_ + "/" + name; }
  TrustedKeys load() const { return loadTrustedKeys(dir_.path() + "/" + keys_); }
  ScopedTestDir dir_;
  const std::string keys_ = "etc/trusted-keys";
  std::string siteId_, otherId_;
};

TEST_F(TrustedKeysTest, ReadsEveryPubFileAndIgnoresOtherNames) {
  install("site", "site.pub");
  install("other", "other.pub");
  // None of these holds a key, so reading one would show up in unsafe. They cover no suffix, .pub
  // in the middle, and a leading dot before a proper suffix; the directory below lacks the suffix
  // too.
  writeFile(keys_ + "/README", "not a key");
  writeFile(keys_ + "/old.pub.disabled", "not a key");
  writeFile(keys_ + "/.hidden.pub", "not a key");
  ASSERT_EQ(0, mkdir((keys_ + "/sub").c_str(), 0755));
  const TrustedKeys found = load();
  EXPECT_TRUE(found.unsafe.empty());
  ASSERT_EQ(2u, found.keys.size());
  // site.pub was installed first, yet other.pub is expected first: the keys come ordered by path,
  // not by creation.
  EXPECT_EQ(path("other.pub"), found.keys[0].path);
  EXPECT_EQ(otherId_, keyIdText(found.keys[0].key.keyId));
  EXPECT_EQ(siteId_, keyIdText(found.keys[1].key.keyId));
}

TEST_F(TrustedKeysTest, NoDirectoryOrNoPubFileIsNoKeys) {
  // SetUp left the directory present but empty. That and a missing directory both give no keys and
  // no complaint.
  EXPECT_TRUE(load().keys.empty());
  EXPECT_TRUE(load().unsafe.empty());
  EXPECT_TRUE(loadTrustedKeys(dir_.path() + "/etc/none").unsafe.empty());
  EXPECT_TRUE(loadTrustedKeys(dir_.path() + "/etc/none").keys.empty());
}

TEST_F(TrustedKeysTest, EveryUnsafeStateTrustsNoKeyAndNamesTheCulprits) {
  struct Row {
    const char* why;
    // The lambdas capture nothing and get the fixture as an argument. An ASSERT inside one leaves
    // only the lambda; the row still goes on to load().
    void (*change)(TrustedKeysTest*);
    // An empty name stands for the keys directory itself, ".." for its parent, and anything else
    // for a file in it.
    std::vector<std::string> unsafe;  // relative to the directory of the test
  };
  // Each row spoils one thing beside two good keys. Mode 0664 adds only the group's write bit and
  // 0646 only that of others, so each bit is tested alone.
  const Row rows[] = {
      {"key file writable by its group",
       [](TrustedKeysTest* t) { chmod(t->path("site.pub").c_str(), 0664); },
       {"site.pub"}},
      {"key file writable by others",
       [](TrustedKeysTest* t) { chmod(t->path("site.pub").c_str(), 0646); },
       {"site.pub"}},
      {"key file owned by another user",
       [](TrustedKeysTest* t) { ASSERT_EQ(0, chown(t->path("site.pub").c_str(), kOtherUser, 0)); },
       {"site.pub"}},
      {"key file a link to a good key",
       [](TrustedKeysTest* t) { symlink(t->path("site.pub").c_str(), t->path("link.pub").c_str()); },
       {"link.pub"}},
      {"not a key",
       [](TrustedKeysTest* t) { writeFile(t->path("bad.pub"), "untrusted comment: x\nRWQ=\n"); },
       {"bad.pub"}},
      {"a directory named like a key",
       [](TrustedKeysTest* t) { mkdir(t->path("dir.pub").c_str(), 0755); },
       {"dir.pub"}},
      {"directory writable by its group", [](TrustedKeysTest* t) { chmod(t->keys_.c_str(), 0775); }, {""}},
      {"directory owned by another user",
       [](TrustedKeysTest* t) { ASSERT_EQ(0, chown(t->keys_.c_str(), kOtherUser, 0)); },
       {""}},
      {"parent writable by others", [](TrustedKeysTest*) { chmod("etc", 0777); }, {".."}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    std::filesystem::remove_all("etc");
    ASSERT_EQ(0, mkdir("etc", 0755));
    ASSERT_EQ(0, mkdir(keys_.c_str(), 0755));
    install("site", "site.pub");
    install("other", "other.pub");
    row.change(this);
    const TrustedKeys found = load();
    // other.pub is untouched in every row, so one bad entry has to cost the good keys their trust
    // as well.
    EXPECT_TRUE(found.keys.empty());
    std::vector<std::string> expected;
    for (const std::string& name : row.unsafe) {
      if (name.empty()) {
        expected.push_back(dir_.path() + "/" + keys_);
      } else if (name == "..") {
        expected.push_back(dir_.path() + "/etc");
      } else {
        expected.push_back(path(name));
      }
    }
    // The whole list is compared, so a blameless file must not appear: the link row names link.pub
    // but not its target site.pub.
    EXPECT_EQ(expected, found.unsafe);
    // link.pub leads to the same key as site.pub, but a refused file must not also count as a
    // repeated id.
    EXPECT_TRUE(found.repeated.empty());
  }
}

// Which of two files of one key the run would take is no one's decision: neither is
// trusted, and the files of each repeated id are named together.
TEST_F(TrustedKeysTest, AKeyIdInSeveralFilesTrustsNoKey) {
  install("site", "site.pub");
  install("site", "b-copy.pub");
  install("site", "z-copy.pub");
  install("other", "other.pub");
  install("other", "a-other.pub");
  const TrustedKeys found = load();
  EXPECT_TRUE(found.keys.empty());
  EXPECT_TRUE(found.unsafe.empty());
  ASSERT_EQ(2u, found.repeated.size());
  // Key ids are fresh in each run, so the order cannot rest on them: a-other.pub sorts before
  // b-copy.pub, which puts the other key's group first.
  EXPECT_EQ(otherId_, found.repeated[0].keyId);
  EXPECT_EQ((std::vector<std::string>{path("a-other.pub"), path("other.pub")}), found.repeated[0].paths);
  EXPECT_EQ(siteId_, found.repeated[1].keyId);
  EXPECT_EQ((std::vector<std::string>{path("b-copy.pub"), path("site.pub"), path("z-copy.pub")}),
            found.repeated[1].paths);
}

class AcceptedSeqTest : public ::testing::Test {
 public:
  // Two levels below lib, so a test that makes only lib leaves nicflash and accepted-seq for the
  // writer to create.
  std::string state() const { return dir_.path() + "/lib/nicflash/accepted-seq"; }
  std::string file() const { return state() + "/0123456789ABCDEF"; }
  ScopedTestDir dir_;
};

TEST_F(AcceptedSeqTest, WritesAtomicallyWithItsModesAndReadsBack) {
  ASSERT_EQ(0, mkdir("lib", 0755));
  // Under this mask a plain 0755 would become 0700 and 0644 would become 0600, so the modes
  // checked below hold only if the writer sets them regardless of the mask.
  const mode_t old = umask(077);
  std::string reason;
  std::optional<uint64_t> seq;
  // Nothing has been written yet: a missing state is a successful read without a value, not a
  // failure.
  ASSERT_TRUE(readAcceptedSeq(state(), "0123456789ABCDEF", &seq, &reason)) << reason;
  EXPECT_FALSE(seq.has_value());
  ASSERT_TRUE(writeAcceptedSeq(state(), "0123456789ABCDEF", 41, &reason)) << reason;
  // The second write meets an existing file and must replace it; appending would leave both 41 and
  // 42.
  ASSERT_TRUE(writeAcceptedSeq(state(), "0123456789ABCDEF", 42, &reason)) << reason;
  umask(old);
  EXPECT_EQ("42\n", readFile(file()));
  struct stat st;
  ASSERT_EQ(0, stat(file().c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 07777);
  ASSERT_EQ(0, stat(state().c_str(), &st));
  EXPECT_EQ(0755u, st.st_mode & 07777);
  ASSERT_EQ(0, stat((dir_.path() + "/lib/nicflash").c_str(), &st));
  EXPECT_EQ(0755u, st.st_mode & 07777);
  // The default-constructed iterator marks the end, so this counts entries: the key's file alone
  // gives 1.
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(state()), {}))
      << "a temporary file was left";
  ASSERT_TRUE(readAcceptedSeq(state(), "0123456789ABCDEF", &seq, &reason)) << reason;
  EXPECT_EQ(42u, *seq);
  // seq still holds 42 from the read above, so a key without a file must clear it, not merely
  // leave it alone.
  ASSERT_TRUE(readAcceptedSeq(state(), "FEDCBA9876543210", &seq, &reason)) << reason;
  EXPECT_FALSE(seq.has_value());
}

TEST_F(AcceptedSeqTest, UnusableStateIsAReasonNeverANumber) {
  struct Row {
    const char* why;
    // Since empty text means no file, the row for an empty file has to create it in change.
    std::string content;  // of the key's file; empty: none
    void (*change)(const AcceptedSeqTest*);
    const char* reason;
  };
  // The link row expects the system's text for refusing a link at open, so the link itself is
  // rejected before its target matters.
  const Row rows[] = {
      {"no line end", "42", nullptr, "0123456789ABCDEF does not hold a sequence number"},
      {"not a number", "x\n", nullptr, "0123456789ABCDEF does not hold a sequence number"},
      {"two lines", "4\n2\n", nullptr, "0123456789ABCDEF does not hold a sequence number"},
      {"empty", "", [](const AcceptedSeqTest* t) { writeFile(t->file(), ""); },
       "0123456789ABCDEF does not hold a sequence number"},
      {"a link", "", [](const AcceptedSeqTest* t) { symlink("/dev/null", t->file().c_str()); },
       "0123456789ABCDEF: Too many levels of symbolic links"},
      {"a directory", "", [](const AcceptedSeqTest* t) { mkdir(t->file().c_str(), 0755); },
       "0123456789ABCDEF: not a regular file"},
      {"file writable by others", "7\n", [](const AcceptedSeqTest* t) { chmod(t->file().c_str(), 0666); },
       "0123456789ABCDEF is owned by another user or writable by other users"},
      {"directory writable by others", "7\n",
       [](const AcceptedSeqTest* t) { chmod(t->state().c_str(), 0777); },
       "is owned by another user or writable by other users"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    std::filesystem::remove_all("lib");
    std::filesystem::create_directories(state());
    // create_directories is subject to the umask; setting 0755 here leaves the row's change as the
    // only reason to refuse.
    chmod(state().c_str(), 0755);
    if (!row.content.empty()) writeFile(file(), row.content);
    // Runs after the content is written, because the chmod rows need an existing file.
    if (row.change != nullptr) row.change(this);
    std::optional<uint64_t> seq;
    std::string reason;
    EXPECT_FALSE(readAcceptedSeq(state(), "0123456789ABCDEF", &seq, &reason));
    EXPECT_NE(std::string::npos, reason.find(row.reason)) << reason;
    EXPECT_FALSE(seq.has_value());
  }
}

TEST_F(AcceptedSeqTest, NoLinkIsFollowedOnTheWayToTheState) {
  ASSERT_EQ(0, mkdir("lib", 0755));
  ASSERT_EQ(0, mkdir("elsewhere", 0755));
  // The target is relative to lib, so it resolves to the elsewhere directory made above. Here the
  // link is in the middle of the path, not its last part.
  ASSERT_EQ(0, symlink("../elsewhere", "lib/nicflash"));
  std::string reason;
  EXPECT_FALSE(writeAcceptedSeq(state(), "0123456789ABCDEF", 1, &reason));
  EXPECT_NE(std::string::npos, reason.find("lib/nicflash: ")) << reason;
  // A writer that followed the link would have created accepted-seq here, even if it failed later.
  EXPECT_FALSE(testsupport::exists("elsewhere/accepted-seq"));
}

}  // namespace
