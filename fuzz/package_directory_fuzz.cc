// A whole package directory judged as a run judges it: its entries (regular files, links,
// FIFOs, subdirectories), the trusted keys and the accepted sequence numbers, all from the
// input. Sections, each on a line of its own:
//
//   @file <name>   the lines up to the next section are the file (package directory)
//   @link <name>   the first line is the link's target
//   @dir <name> | @fifo <name>
//   @key <name>    a trusted key file      @seq <name>   an accepted-seq state file
//   @record        the seq of a verified package is recorded
//
// Names are cut to plain names of the directory; a few dozen entries at most.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "verify/package_verification.h"

namespace {

using fuzzsupport::check;

constexpr size_t kMaxSections = 48;
constexpr size_t kMaxNameLength = 64;
const char* const kPackage = "package";
const char* const kKeys = "keys";
const char* const kState = "state/accepted-seq";

struct Section {
  std::string kind, name, body;
};

std::vector<Section> sectionsOf(const std::string& text) {
  std::vector<Section> sections;
  size_t at = 0;
  while (at < text.size() && sections.size() < kMaxSections) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.size() > 1 && line[0] == '@') {
      const size_t space = line.find(' ');
      sections.push_back(
          {line.substr(1, space - 1), space == std::string::npos ? "" : line.substr(space + 1), ""});
    } else if (!sections.empty()) {
      sections.back().body += line + "\n";
    }
  }
  return sections;
}

// A name that stays in its directory.
std::string plainName(std::string name) {
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  return name;
}

// Never through a link an earlier section planted: the input must not reach a file
// outside the working folder.
void writeFile(const std::string& path, const std::string& text, mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    fchmod(fd, mode);
  }
  close(fd);
}

// A link's target as planted: inside the package, or into a folder beside it, never
// anywhere else on the machine (an absolute path or one that climbs out).
std::string plantedTarget(const std::string& target) {
  if (target.empty() || target[0] == '/' || target.find("..") != std::string::npos) {
    return "../outside/" + plainName(target);
  }
  return plainName(target);
}

bool plant(const Section& s) {
  const std::string name = plainName(s.name);
  const std::string path = std::string(kPackage) + "/" + name;
  if (s.kind == "file") {
    writeFile(path, s.body, 0644);
  } else if (s.kind == "link") {
    symlink(plantedTarget(s.body.substr(0, s.body.find('\n'))).c_str(), path.c_str());
  } else if (s.kind == "dir") {
    mkdir(path.c_str(), 0755);
  } else if (s.kind == "fifo") {
    mkfifo(path.c_str(), 0644);
  } else if (s.kind == "key") {
    writeFile(std::string(kKeys) + "/" + name, s.body, 0644);
  } else if (s.kind == "seq") {
    writeFile(std::string(kState) + "/" + name, s.body, 0644);
  } else if (s.kind == "record") {
    return true;
  }
  return false;
}

bool isRunFile(const std::string& name) { return name == "korvfwup.log"; }

// What holds for every verdict: refusal lines are whole lines without a control byte
// before their end, at most the bound and its count line, and a refusal names its error.
void checkVerdict(const PackageVerdict& v) {
  for (const std::string& line : v.lines) {
    check(!line.empty() && line.back() == '\n');
    for (size_t i = 0; i + 1 < line.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      check(c >= 0x20 && c != 0x7f);
    }
  }
  if (v.error != nullptr) {
    check(!v.lines.empty() && v.lines.size() <= 101 && v.manifest == v.error && v.filesVerified == 0);
  } else {
    check(v.manifest == kManifestAbsent || v.manifest == kManifestVerified);
    check(v.manifest != kManifestVerified || v.filesVerified == static_cast<int>(v.entries.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    fuzzsupport::setUp();
    ready = true;
  }
  std::error_code ignored;
  for (const char* dir : {kPackage, kKeys, "state", "outside"}) std::filesystem::remove_all(dir, ignored);
  mkdir(kPackage, 0755);
  mkdir("outside", 0755);
  mkdir(kKeys, 0755);
  std::filesystem::create_directories(kState, ignored);
  bool record = false;
  for (const Section& s : sectionsOf(std::string(reinterpret_cast<const char*>(data), size)))
    record = plant(s) || record;

  const std::string here = std::filesystem::current_path().string() + "/";
  VerificationPlaces places;
  places.packageDir = here + kPackage;
  places.trustedKeysDir = here + kKeys;
  places.acceptedSeqDir = here + kState;
  places.isRunFile = isRunFile;
  const PackageVerdict verdict = verifyPackage(places, 1800000000, record);
  checkVerdict(verdict);
  return 0;
}
