// minisign keys and signatures made by the real tool, read and checked through libcrypto.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "verify/minisign.h"
#include "verify/trusted_comment.h"
#include "verify_test_support.h"

namespace {

using testsupport::readFile;
using testsupport::ScopedTestDir;
using testsupport::writeFile;

// A file that does not parse is reported with its text, but a key still comes back, since a
// function that returns a value cannot use ASSERT. The rest of the test then runs on whatever the
// parser left in it.
MinisignKey keyOf(const std::string& path) {
  MinisignKey key;
  EXPECT_TRUE(parseMinisignKey(readFile(path), &key)) << readFile(path);
  return key;
}

MinisignSignature signatureOf(const std::string& path) {
  MinisignSignature signature;
  EXPECT_TRUE(parseMinisignSignature(readFile(path), &signature)) << readFile(path);
  return signature;
}

// Replaces the first occurrence of from in the file.
void edit(const std::string& path, const std::string& from, const std::string& to) {
  std::string text = readFile(path);
  const size_t at = text.find(from);
  // ASSERT leaves just this helper: the calling test goes on, with the file unedited.
  ASSERT_NE(std::string::npos, at) << from;
  text.replace(at, from.size(), to);
  writeFile(path, text);
}

class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Constructing dir_ has already changed into the scratch directory, so the tests can name
    // site.key, site.pub and SHA256SUMS without a path.
    keyId_ = verifytest::makeKeyPair(dir_.path(), "site");
    otherKeyId_ = verifytest::makeKeyPair(dir_.path(), "other");
    ASSERT_EQ(16u, keyId_.size());
    writeFile("SHA256SUMS", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  abc\n");
  }
  ScopedTestDir dir_;
  std::string keyId_;
  std::string otherKeyId_;
};

// A key id is eight bytes and prints from the last byte to the first, two upper case digits each:
// 01 0A followed by six zero bytes reads 0000000000000A01.
TEST_F(MinisignTest, KeyIdIsWhatMinisignPrints) {
  EXPECT_EQ(keyId_, keyIdText(keyOf("site.pub").keyId));
  EXPECT_EQ(otherKeyId_, keyIdText(keyOf("other.pub").keyId));
  // Always 16 digits, also where minisign's comment leaves out leading zeros.
  EXPECT_EQ("0000000000000A01", keyIdText(KeyId{0x01, 0x0a, 0, 0, 0, 0, 0, 0}));
}

TEST_F(MinisignTest, BothFormsVerifyWithTheirKeyAndTrustedComment) {
  // The two letters at the head of a signature tell the forms apart: "ED" signs a hash of the file
  // (prehashed), "Ed" the file's own bytes. Both passes leave their signature in
  // SHA256SUMS.minisig, so it has to be parsed again after each signing.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "Ed" : "ED");
    ASSERT_TRUE(verifytest::sign("site.key", "SHA256SUMS", "seq=4 expires=2030-01-02T03:04:05Z", legacy));
    const MinisignSignature signature = signatureOf("SHA256SUMS.minisig");
    EXPECT_EQ(!legacy, signature.prehashed);
    EXPECT_EQ("seq=4 expires=2030-01-02T03:04:05Z", signature.trustedComment);
    EXPECT_TRUE(verifyMinisign(keyOf("site.pub"), signature, readFile("SHA256SUMS")));
    EXPECT_FALSE(verifyMinisign(keyOf("other.pub"), signature, readFile("SHA256SUMS")));
    EXPECT_FALSE(verifyMinisign(keyOf("site.pub"), signature, readFile("SHA256SUMS") + "\n"));
  }
}

TEST_F(MinisignTest, AnEditedTrustedCommentFailsTheGlobalSignature) {
  ASSERT_TRUE(verifytest::sign("site.key", "SHA256SUMS", "seq=4"));
  // The search text carries seq=4 because the first line's "untrusted comment: " contains "trusted
  // comment: " as well, and edit() changes the first match.
  edit("SHA256SUMS.minisig", "trusted comment: seq=4", "trusted comment: seq=5");
  const MinisignSignature signature = signatureOf("SHA256SUMS.minisig");
  // Parsing checks no signature, so the edited text reads back as seq=5. The signature over
  // SHA256SUMS is untouched; what no longer holds is the second one, which covers the first
  // signature and the trusted comment.
  EXPECT_EQ("seq=5", signature.trustedComment);
  EXPECT_FALSE(verifyMinisign(keyOf("site.pub"), signature, readFile("SHA256SUMS")));
}

// Another key's signature with this key's id in front: the id alone proves nothing.
TEST_F(MinisignTest, AKeyIdCopiedOntoAnotherKeysSignatureFails) {
  ASSERT_TRUE(verifytest::sign("other.key", "SHA256SUMS", "x"));
  MinisignSignature signature = signatureOf("SHA256SUMS.minisig");
  // With its own id the signature could be refused for naming a different key. Once the ids agree,
  // the signature itself has to fail.
  signature.keyId = keyOf("site.pub").keyId;
  EXPECT_FALSE(verifyMinisign(keyOf("site.pub"), signature, readFile("SHA256SUMS")));
}

TEST_F(MinisignTest, RefusesMalformedFiles) {
  ASSERT_TRUE(verifytest::sign("site.key", "SHA256SUMS", "x"));
  const std::string sig = readFile("SHA256SUMS.minisig");
  const std::string pub = readFile("site.pub");
  const size_t line2 = sig.find('\n') + 1;
  const std::string sigLine = sig.substr(line2, sig.find('\n', line2) - line2);
  // Both base64 lines are cut out without their line ends. The 2 takes off the first line's end
  // and the last one: "c\nAB\n" has size 5 and its first line end at 1, which leaves 5 - 1 - 2 = 2
  // characters.
  const std::string pubLine = pub.substr(pub.find('\n') + 1, pub.size() - pub.find('\n') - 2);
  struct Row {
    std::string text;
    const char* why;
  };
  // Each row breaks one thing in a real signature. Cutting four characters removes a whole base64
  // group (100 become 96), so the text still decodes, but to too few bytes. "RX" as the first two
  // characters decodes to the algorithm "Et", which is neither "Ed" nor "ED".
  const Row badSignatures[] = {
      {"", "empty"},
      {sig.substr(0, sig.rfind('\n', sig.size() - 2) + 1), "three lines"},
      {sig + "extra\n", "five lines"},
      {"comment: x\n" + sig.substr(line2), "no untrusted comment prefix"},
      {sig.substr(0, line2) + sigLine.substr(0, sigLine.size() - 4) + sig.substr(line2 + sigLine.size()),
       "short signature"},
      {sig.substr(0, line2) + "RX" + sigLine.substr(2) + sig.substr(line2 + sigLine.size()),
       "unknown algorithm"},
      {sig.substr(0, line2) + sigLine + " " + sig.substr(line2 + sigLine.size()), "white space in base64"},
  };
  for (const Row& row : badSignatures) {
    MinisignSignature signature;
    EXPECT_FALSE(parseMinisignSignature(row.text, &signature)) << row.why;
  }
  std::string noTrustedPrefix = sig;
  // 18 is the length of "trusted comment: x"; the x keeps the search off the untrusted comment
  // line.
  noTrustedPrefix.replace(noTrustedPrefix.find("trusted comment: x"), 18, "comment: x");
  MinisignSignature signature;
  EXPECT_FALSE(parseMinisignSignature(noTrustedPrefix, &signature));

  // A key's algorithm is "Ed", "RW" in base64, even when it checks "ED" signatures; "RU" turns it
  // into "ED". A signature line decodes to 74 bytes where a key has 42.
  const Row badKeys[] = {
      {pubLine + "\n", "no comment line"},
      {"untrusted comment: k\n" + pubLine.substr(0, pubLine.size() - 4) + "\n", "short key"},
      {"untrusted comment: k\n" + sigLine + "\n", "a signature, not a key"},
      {"untrusted comment: k\nRU" + pubLine.substr(2) + "\n", "algorithm ED"},
      {pub + "\n", "trailing empty line"},
  };
  for (const Row& row : badKeys) {
    MinisignKey key;
    EXPECT_FALSE(parseMinisignKey(row.text, &key)) << row.why;
  }
  MinisignKey key;
  EXPECT_TRUE(parseMinisignKey(pub.substr(0, pub.size() - 1), &key)) << "no final line end";
}

TEST(TrustedCommentTest, EnforcedWordsAndTheirForms) {
  struct Row {
    const char* comment;
    bool valid;
    const char* expires;        // null: none
    long long seq;              // -1: none
    const char* repeated = "";  // the word told as repeated
  };
  // Words are separated by spaces or tabs and matched by exact, case-sensitive prefix. A seq has 1
  // to 15 digits, leading zeros counted, so 999999999999999 is the largest. Dates are checked
  // against the calendar: 29 February passes for 2028 and fails for 2027.
  const Row rows[] = {
      {"", true, nullptr, -1},
      {"timestamp:1766102400\tfile:SHA256SUMS hashed", true, nullptr, -1},
      {"seq=1", true, nullptr, 1},
      {"seq=000000000000042", true, nullptr, 42},
      {"seq=999999999999999", true, nullptr, 999999999999999},
      {"  release 7.14a\texpires=2027-02-28T23:59:59Z  seq=12 ", true, "2027-02-28T23:59:59Z", 12},
      {"expires=2028-02-29T00:00:00Z", true, "2028-02-29T00:00:00Z", -1},
      {"Seq=1 EXPIRES=x sequence=2", true, nullptr, -1},  // other words are left alone
      {"seq=", false, nullptr, -1},
      {"seq=1000000000000000", false, nullptr, -1},  // 16 digits
      {"seq=-1", false, nullptr, -1},
      {"seq=+1", false, nullptr, -1},
      {"seq=1x", false, nullptr, -1},
      {"seq=1 seq=1", false, nullptr, -1, "seq="},
      {"seq=1 expires=2027-01-01T00:00:00Z seq=2", false, nullptr, -1, "seq="},
      {"seq=x seq=1", false, nullptr, -1},                   // malformed before it is repeated
      {"expires=2027-02-29T00:00:00Z", false, nullptr, -1},  // no 29 February that year
      {"expires=2027-13-01T00:00:00Z", false, nullptr, -1},
      {"expires=2027-01-01T24:00:00Z", false, nullptr, -1},
      {"expires=2027-01-01T00:00:60Z", false, nullptr, -1},
      {"expires=2027-01-01T00:00:00", false, nullptr, -1},
      {"expires=2027-01-01 00:00:00Z", false, nullptr, -1},
      {"expires=2027-1-01T00:00:00Z", false, nullptr, -1},
      {"expires=2027-01-01t00:00:00z", false, nullptr, -1},
      {"expires=2027-01-01T00:00:00Z expires=2027-01-01T00:00:00Z", false, nullptr, -1, "expires="},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    TrustedCommentWords words;
    std::string repeated;
    ASSERT_EQ(row.valid, parseTrustedComment(row.comment, &words, &repeated));
    EXPECT_EQ(row.repeated, repeated);
    // The words of a refused comment carry no promise, so they are not looked at.
    if (!row.valid) continue;
    EXPECT_EQ(row.expires != nullptr, words.expiresText.has_value());
    if (row.expires != nullptr) {
      EXPECT_EQ(row.expires, *words.expiresText);
    }
    EXPECT_EQ(row.seq >= 0, words.seq.has_value());
    if (row.seq >= 0) {
      EXPECT_EQ(static_cast<uint64_t>(row.seq), *words.seq);
    }
  }
}

TEST(TrustedCommentTest, ExpiresIsAUtcTime) {
  TrustedCommentWords words;
  ASSERT_TRUE(parseTrustedComment("expires=2027-03-01T12:30:15Z", &words));
  // A conversion in local time would miss this number by the zone's offset wherever the test runs
  // outside UTC.
  EXPECT_EQ(1803904215, words.expires);
  // The same words object is parsed into again, so the 0 also shows that the earlier time was
  // replaced.
  ASSERT_TRUE(parseTrustedComment("expires=1970-01-01T00:00:00Z", &words));
  EXPECT_EQ(0, words.expires);
}

}  // namespace
