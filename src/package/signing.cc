// Signing a package's manifest: the run's verification without keys first, then minisign.
#include "package/signing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/control_bytes.h"
#include "base/text_format.h"
#include "log/results_json.h"
#include "nicflash/package_files.h"
#include "safety/run_names.h"
#include "verify/package_verification.h"
#include "verify/trusted_comment.h"

namespace {

// Signs a package's manifest by running the minisign program as a child process. signPackage first
// makes sure that the directory opens, that PATH holds a minisign and that the manifest passes
// verifyPackage; only then does it build the trusted comment and start the signer. A package that
// fails a step therefore never gets as far as the key's password prompt. commentFault is not
// called from signPackage, so the caller has to run it on a comment before passing it in.
constexpr const char* kSigner = "minisign";
constexpr const char* kNotInstalled =
    "nicflash-package: minisign is not installed (apt-get install minisign).\n";
constexpr const char* kCannotOpen = "nicflash-package: cannot open %s: %s\n";
constexpr const char* kNoManifest =
    "nicflash-package: %s has no SHA256SUMS; make it first with nicflash-package manifest.\n";
constexpr const char* kSignerFailed = "nicflash-package: minisign failed (%s); SHA256SUMS is not signed.\n";
constexpr const char* kSigned = "nicflash-package: SHA256SUMS signed: %s\n";
constexpr const char* kBareComment = "nicflash-package";

// Where PATH finds an executable minisign; empty when it does not.
std::string signerPath() {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t from = 0;
  // from may equal the size, because a trailing colon leaves one last empty entry: for "/a:" the
  // size is 3 and from becomes 3 after the first entry, so the loop runs once more and then ends
  // with from at 4.
  while (from <= dirs.size()) {
    size_t colon = dirs.find(':', from);
    if (colon == std::string::npos) colon = dirs.size();
    // An empty entry stands for the current directory, the traditional meaning in PATH.
    const std::string dir = colon > from ? dirs.substr(from, colon - from) : ".";
    const std::string candidate = dir + "/" + kSigner;
    struct stat st;
    // The type is tested as well, since a directory can also pass X_OK.
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    from = colon + 1;
  }
  return std::string();
}

// Runs minisign with the terminal as it is, so that it can ask for the key's password.
bool runSigner(const std::string& signer, const std::vector<std::string>& args, std::string* err) {
  std::vector<char*> argv;
  // The pointers borrow the strings in args, which must stay alive and unchanged until execv. The
  // cast only meets execv's signature; it does not write to them.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // Text still in the buffers is written out before minisign can print its prompt.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    *err = std::strerror(errno);
    return false;
  }
  if (child == 0) {
    execv(signer.c_str(), argv.data());
    // Reached only when execv failed. _exit skips the parent's exit handlers, and the parent
    // reports "exit status 127".
    _exit(127);
  }
  int status = 0;
  // A signal handler can interrupt the wait; going on waiting keeps the child from being left
  // unreaped and its result from being lost.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      *err = std::strerror(errno);
      return false;
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  *err = WIFEXITED(status) ? strprintf("exit status %d", WEXITSTATUS(status))
                           : strprintf("stopped by signal %d", WTERMSIG(status));
  return false;
}

}  // namespace

// Joins the given parts with single spaces in a fixed order: seq 12 and the comment "beta" give
// "seq=12 beta".
std::string trustedCommentOf(const SignOptions& options) {
  std::vector<std::string> words;
  if (options.seq) words.push_back("seq=" + std::to_string(*options.seq));
  if (options.expires) words.push_back("expires=" + utcTimestamp(*options.expires));
  if (options.comment) words.push_back(*options.comment);
  if (words.empty()) return kBareComment;
  std::string comment = words[0];
  for (size_t i = 1; i < words.size(); ++i) comment += " " + words[i];
  return comment;
}

std::string commentFault(const std::string& text) {
  if (text.empty()) return "is empty";
  if (holdsEnforcedWord(text)) return "holds a seq= or expires= word; use --seq or --expires";
  // Tabs and line ends are tested before the general case so that each gets its own wording.
  for (char c : text) {
    if (c == '\t') return "holds a tab";
    if (c == '\n' || c == '\r') return "holds a line end";
    if (isControlByte(c)) return "holds a control byte";
  }
  return std::string();
}

int signPackage(const SignOptions& options) {
  const int dirFd = open(options.packageDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    std::fprintf(stderr, kCannotOpen, controlBytesAsQuestionMarks(options.packageDir).c_str(),
                 std::strerror(errno));
    return 2;
  }
  // The descriptor served only to show that the directory opens; the later steps use the path
  // again.
  close(dirFd);
  const std::string signer = signerPath();
  if (signer.empty()) {
    std::fputs(kNotInstalled, stderr);
    return 2;
  }
  // What is signed must be what a server will find: the run's manifest groups, no keys.
  VerificationPlaces places;
  places.packageDir = options.packageDir;
  places.isRunFile = isNameTheRunWrites;
  const PackageVerdict verdict = verifyPackage(places, std::time(nullptr), false);
  if (verdict.error != nullptr) {
    for (const std::string& line : verdict.lines) std::fputs(line.c_str(), stdout);
    return 1;
  }
  if (verdict.entries.empty()) {  // no manifest: one that parsed lists a file at least
    std::fprintf(stderr, kNoManifest, controlBytesAsQuestionMarks(options.packageDir).c_str());
    return 1;
  }
  const std::string comment = trustedCommentOf(options);
  const std::string manifest = options.packageDir + "/" + kManifestName;
  std::string err;
  // No shell is involved, so spaces and quotes in the comment or a path reach minisign unchanged.
  // The first word is the child's argv[0]; the file to run comes from signer.
  if (!runSigner(signer, {kSigner, "-S", "-s", options.secretKey, "-m", manifest, "-t", comment}, &err)) {
    std::fprintf(stderr, kSignerFailed, err.c_str());
    return 1;
  }
  std::printf(kSigned, comment.c_str());
  // The signature is already made by now, so a 1 from here means that the message could not be
  // written.
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
