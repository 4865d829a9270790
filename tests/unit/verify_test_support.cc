// The minisign command lines of the verification tests.
#include "verify_test_support.h"

#include <algorithm>
#include <cstdlib>

#include "test_support.h"

namespace verifytest {

namespace {

// Single quotes around anything, for sh.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so a quote ends the string, adds an escaped
      // quote and opens a new string: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

// A shell that cannot be started also gives a nonzero status, so that counts as false too.
bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Returns an empty string when minisign fails or the marker is not in the public key file.
std::string makeKeyPair(const std::string& dir, const std::string& name) {
  const std::string pub = dir + "/" + name + ".pub";
  if (!shell("minisign -G -W -f -p " + quoted(pub) + " -s " + quoted(dir + "/" + name + ".key") +
             " >/dev/null")) {
    return "";
  }
  const std::string text = testsupport::readFile(pub);
  const std::string marker = "minisign public key ";
  const size_t at = text.find(marker);
  if (at == std::string::npos) return "";
  // minisign leaves out leading zeros; nicflash always writes all 16 digits.
  std::string id = text.substr(at + marker.size(), text.find('\n', at) - at - marker.size());
  // The cap at 16 keeps the unsigned subtraction from wrapping: 14 digits get two zeros in front,
  // 16 or more get none.
  return std::string(16 - std::min<size_t>(id.size(), 16), '0') + id;
}

bool sign(const std::string& secretKey, const std::string& file, const std::string& trustedComment,
          bool legacy, const std::string& signature) {
  std::string command =
      "minisign -S -s " + quoted(secretKey) + " -m " + quoted(file) + " -t " + quoted(trustedComment);
  if (legacy) command += " -l";
  if (!signature.empty()) command += " -x " + quoted(signature);
  // Only standard output is dropped; error messages still reach the test log.
  return shell(command + " >/dev/null");
}

}  // namespace verifytest
