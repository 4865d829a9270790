// The package verification policy, group by group in a fixed order: trusted keys,
// signature, manifest syntax, entry kinds, required names, owner and mode of listed files,
// checksums.
#include "verify/package_verification.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "base/control_bytes.h"
#include "base/safe_file_io.h"
#include "base/text_format.h"
#include "nicflash/package_files.h"
#include "verify/accepted_seq.h"
#include "verify/crypto.h"
#include "verify/minisign.h"
#include "verify/package_entries.h"
#include "verify/refusal_lines.h"
#include "verify/small_files.h"
#include "verify/trusted_comment.h"
#include "verify/trusted_keys.h"

namespace {

constexpr const char* kKeyUnsafe =
    "Error! Trusted key %s is not owned by root or is writable by other users; no package can be trusted.\n";
constexpr const char* kKeyRepeated =
    "Error! Trusted keys %s and %s hold the same key %s; keep one file per key.\n";
// The places are those given (control bytes as '?'), the file names the shared ones.
constexpr const char* kNoManifest =
    "Error! Trusted keys are configured in %s, but the package has no manifest %s.\n";
constexpr const char* kNoSignature =
    "Error! Trusted keys are configured in %s, but the package has no signature %s.\n";
constexpr const char* kSignatureInvalid =
    "Error! The package signature %s does not verify with any trusted key.\n";
constexpr const char* kRepeatedWord =
    "Error! The package signature's trusted comment holds more than one %s word.\n";
constexpr const char* kExpired = "Error! The package signature expired at %s.\n";
constexpr const char* kSeqLower =
    "Error! The package sequence number %s is lower than %s, already accepted from key %s.\n";
constexpr const char* kSeqMissing =
    "Error! The package has no sequence number, but %s was already accepted from key %s.\n";
constexpr const char* kSeqStateUnusable = "Error! The accepted sequence numbers in %s cannot be used: %s.\n";
constexpr const char* kManifestBadLine =
    "Error! The package manifest %s cannot be read: line %d is not a checksum line.\n";
constexpr const char* kManifestUnreadable = "Error! The package manifest %s cannot be read: %s.\n";
constexpr const char* kNotListed = "Error! Package file %s is not listed in %s.\n";
constexpr const char* kWritable =
    "Error! Package file %s can be changed by other users; its verification would not hold.\n";
constexpr const char* kMismatch = "Error! Package file %s does not match %s.\n";
constexpr const char* kMissing = "Error! Package file %s listed in %s is missing.\n";
constexpr const char* kNotChecked = "Package signature not checked: no trusted keys are configured.\n";
constexpr const char* kVerified = "Package verified: %d files match %s.\n";
constexpr const char* kSignedBy = "Package signed by trusted key %s: %s\n";

constexpr size_t kMaxSignatureBytes = 8192;

// What the groups share while the package is judged.
struct Judgement {
  // Keeps a reference, so the places must outlive the Judgement.
  explicit Judgement(const VerificationPlaces& where) : places(where) {}
  const VerificationPlaces& places;
  int dirFd = -1;
  PackageVerdict verdict;
  bool hasManifest = false;
  bool hasSignature = false;
  bool manifestRead = false;
  std::string manifestText;
  std::optional<std::string> seqKeyId;  // the key whose seq is to be recorded
};

bool refuse(Judgement* j, const char* error, std::vector<std::string> lines) {
  j->verdict.error = error;
  j->verdict.manifest = error;
  j->verdict.lines = boundedRefusalLines(std::move(lines));
  return false;
}

// Lines of one group, one per name, in the order of the names.
std::vector<std::string> sortedLines(std::vector<std::pair<std::string, std::string>> byName) {
  // Directory order is not fixed, so sorting gives the same lines on each run.
  std::sort(byName.begin(), byName.end());
  std::vector<std::string> lines;
  for (auto& [name, line] : byName) lines.push_back(std::move(line));
  return lines;
}

bool exists(int dirFd, const char* name) {
  struct stat st;
  // Only ENOENT counts as absent. An entry that cannot be examined counts as present, so that a
  // manifest in that state is not taken for a package without one.
  return entryStatus(dirFd, name, &st) || errno != ENOENT;
}

bool readManifest(Judgement* j) {
  if (j->manifestRead) return true;
  struct stat st;
  std::string err;
  if (!readSmallFile(j->dirFd, kManifestName, kMaxManifestBytes, &j->manifestText, &st, &err)) {
    return refuse(j, kErrorManifestInvalid, {strprintf(kManifestUnreadable, kManifestName, err.c_str())});
  }
  j->manifestRead = true;
  j->verdict.manifestSha256 = sha256Hex(j->manifestText);
  return true;
}

bool checkReplay(Judgement* j, const std::string& keyId, const TrustedCommentWords& words) {
  if (j->places.acceptedSeqDir.empty()) return true;
  std::optional<uint64_t> accepted;
  std::string reason;
  if (!readAcceptedSeq(j->places.acceptedSeqDir, keyId, &accepted, &reason)) {
    return refuse(j, kErrorPackageRollback,
                  {strprintf(kSeqStateUnusable, controlBytesAsQuestionMarks(j->places.acceptedSeqDir).c_str(),
                             controlBytesAsQuestionMarks(reason).c_str())});
  }
  if (accepted && !words.seq) {
    return refuse(j, kErrorPackageRollback,
                  {strprintf(kSeqMissing, std::to_string(*accepted).c_str(), keyId.c_str())});
  }
  if (accepted && *words.seq < *accepted) {
    return refuse(j, kErrorPackageRollback,
                  {strprintf(kSeqLower, std::to_string(*words.seq).c_str(), std::to_string(*accepted).c_str(),
                             keyId.c_str())});
  }
  if (words.seq && (!accepted || *words.seq > *accepted)) j->seqKeyId = keyId;
  return true;
}

bool checkSignature(Judgement* j, const std::vector<TrustedKey>& keys, std::time_t now) {
  std::vector<std::string> missing;
  const std::string keysDir = controlBytesAsQuestionMarks(j->places.trustedKeysDir);
  if (!j->hasManifest) missing.push_back(strprintf(kNoManifest, keysDir.c_str(), kManifestName));
  if (!j->hasSignature) missing.push_back(strprintf(kNoSignature, keysDir.c_str(), kSignatureName));
  if (!missing.empty()) return refuse(j, kErrorPackageUnsigned, missing);
  if (!readManifest(j)) return false;

  std::string text, err;
  struct stat st;
  MinisignSignature signature;
  const TrustedKey* signer = nullptr;
  TrustedCommentWords words;
  if (readSmallFile(j->dirFd, kSignatureName, kMaxSignatureBytes, &text, &st, &err) &&
      parseMinisignSignature(text, &signature)) {
    for (const TrustedKey& key : keys) {
      if (verifyMinisign(key.key, signature, j->manifestText)) signer = &key;
    }
  }
  if (signer == nullptr)
    return refuse(j, kErrorSignatureInvalid, {strprintf(kSignatureInvalid, kSignatureName)});
  std::string repeated;
  if (!parseTrustedComment(signature.trustedComment, &words, &repeated)) {
    if (repeated.empty())
      return refuse(j, kErrorSignatureInvalid, {strprintf(kSignatureInvalid, kSignatureName)});
    return refuse(j, kErrorSignatureInvalid, {strprintf(kRepeatedWord, repeated.c_str())});
  }
  // Verified, so the results tell what it says, also when its time or seq refuses it.
  const std::string keyId = keyIdText(signer->key.keyId);
  j->verdict.signature = SignatureFacts{keyId, signature.trustedComment, words.seq, words.expiresText};
  if (words.expiresText && now > words.expires) {
    return refuse(j, kErrorPackageExpired, {strprintf(kExpired, words.expiresText->c_str())});
  }
  return checkReplay(j, keyId, words);
}

bool checkSyntax(Judgement* j) {
  if (!readManifest(j)) return false;
  int badLine = 0;
  if (!parseManifest(j->manifestText, &j->verdict.entries, &badLine)) {
    j->verdict.entries.clear();
    return refuse(j, kErrorManifestInvalid, {strprintf(kManifestBadLine, kManifestName, badLine)});
  }
  return true;
}

bool checkEntryKinds(Judgement* j) {
  std::vector<std::string> lines;
  // A directory that cannot be listed is refused by the required names, next.
  if (!nonRegularEntryFaults(j->dirFd, j->places.isRunFile, &lines) || lines.empty()) return true;
  return refuse(j, kErrorPackageEntryNotRegular, std::move(lines));
}

bool checkRequiredNames(Judgement* j) {
  std::set<std::string> listed;
  for (const ManifestEntry& entry : j->verdict.entries) listed.insert(entry.name);
  std::vector<std::pair<std::string, std::string>> unlisted;
  int fd = dup(j->dirFd);
  DIR* stream = fd >= 0 ? fdopendir(fd) : nullptr;
  if (stream == nullptr) {
    if (fd >= 0) close(fd);
    return refuse(j, kErrorManifestIncomplete, {strprintf(kNotListed, ".", kManifestName)});
  }
  rewinddir(stream);  // the descriptor's offset is shared with earlier listings
  while (const dirent* entry = readdir(stream)) {
    const std::string name = entry->d_name;
    if (listed.count(name) != 0 || name == kManifestName || name == kSignatureName) continue;
    struct stat st;
    if (!entryStatus(j->dirFd, name, &st)) continue;
    // The flash tool runs as root: it is listed whatever kind of file it is.
    const bool required =
        name == kToolName ||
        (S_ISREG(st.st_mode) && !(j->places.isRunFile != nullptr && j->places.isRunFile(name)));
    if (required)
      unlisted.emplace_back(name,
                            strprintf(kNotListed, controlBytesAsQuestionMarks(name).c_str(), kManifestName));
  }
  closedir(stream);
  if (!unlisted.empty()) return refuse(j, kErrorManifestIncomplete, sortedLines(std::move(unlisted)));
  return true;
}

bool checkOwners(Judgement* j) {
  std::vector<std::pair<std::string, std::string>> writable;
  for (const ManifestEntry& entry : j->verdict.entries) {
    struct stat st;
    if (!entryStatus(j->dirFd, entry.name, &st) || !S_ISREG(st.st_mode)) continue;
    const bool ours = st.st_uid == 0 || st.st_uid == geteuid();
    if (!ours || isWritableByOthers(st))
      writable.emplace_back(entry.name,
                            strprintf(kWritable, controlBytesAsQuestionMarks(entry.name).c_str()));
  }
  if (!writable.empty()) return refuse(j, kErrorPackageWritable, sortedLines(std::move(writable)));
  return true;
}

// Only what the name itself is counts: a link, directory or device never matches.
bool fileMatches(int dirFd, const ManifestEntry& entry, bool* missing) {
  FileDescriptor file;
  struct stat st;
  int error = 0;
  const ReadFault fault = openRegularFile(dirFd, entry.name, &file, &st, &error);
  *missing = fault == ReadFault::kSystem && error == ENOENT;
  std::string digest, err;
  return fault == ReadFault::kNone && sha256OfDescriptor(file.fd, &digest, &err) && digest == entry.sha256;
}

bool checkChecksums(Judgement* j) {
  std::vector<std::pair<std::string, std::string>> wrong;
  for (const ManifestEntry& entry : j->verdict.entries) {
    bool missing = false;
    if (fileMatches(j->dirFd, entry, &missing)) continue;
    wrong.emplace_back(entry.name, strprintf(missing ? kMissing : kMismatch,
                                             controlBytesAsQuestionMarks(entry.name).c_str(), kManifestName));
  }
  if (!wrong.empty()) return refuse(j, kErrorFileMismatch, sortedLines(std::move(wrong)));
  return true;
}

bool judge(Judgement* j, std::time_t now) {
  j->hasManifest = exists(j->dirFd, kManifestName);
  j->hasSignature = exists(j->dirFd, kSignatureName);
  const TrustedKeys keys = j->places.trustedKeyFiles.empty()
                               ? loadTrustedKeys(j->places.trustedKeysDir, j->places.keyOwners)
                               : loadTrustedKeyFiles(j->places.trustedKeyFiles);
  if (!keys.unsafe.empty() || !keys.repeated.empty()) {
    // Each line by its first path; the lines of one repeated key stay in the order of
    // their second.
    std::vector<std::pair<std::string, std::string>> byPath;
    for (const std::string& path : keys.unsafe) {
      byPath.emplace_back(path, strprintf(kKeyUnsafe, controlBytesAsQuestionMarks(path).c_str()));
    }
    for (const RepeatedKey& repeated : keys.repeated) {
      const std::string first = controlBytesAsQuestionMarks(repeated.paths[0]);
      for (size_t i = 1; i < repeated.paths.size(); ++i) {
        byPath.emplace_back(
            repeated.paths[0],
            strprintf(kKeyRepeated, first.c_str(), controlBytesAsQuestionMarks(repeated.paths[i]).c_str(),
                      repeated.keyId.c_str()));
      }
    }
    return refuse(j, kErrorTrustedKeyUnsafe, sortedLines(std::move(byPath)));
  }
  if (!keys.keys.empty() && !checkSignature(j, keys.keys, now)) return false;
  if (!j->hasManifest) return true;
  if (!checkSyntax(j) || !checkEntryKinds(j) || !checkRequiredNames(j) || !checkOwners(j) ||
      !checkChecksums(j))
    return false;
  j->verdict.manifest = kManifestVerified;
  j->verdict.filesVerified = static_cast<int>(j->verdict.entries.size());
  j->verdict.seqToRecord = j->seqKeyId;
  return true;
}

}  // namespace

PackageVerdict verifyPackage(const VerificationPlaces& places, std::time_t now, bool recordSeq) {
  Judgement j(places);
  j.dirFd = open(places.packageDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (j.dirFd < 0) {
    refuse(&j, kErrorManifestInvalid, {strprintf(kManifestUnreadable, kManifestName, std::strerror(errno))});
    return j.verdict;
  }
  const bool passed = judge(&j, now);
  // A refusal before the manifest was needed still names the manifest it saw.
  if (j.hasManifest && !j.manifestRead) {
    std::string text, err;
    struct stat st;
    if (readSmallFile(j.dirFd, kManifestName, kMaxManifestBytes, &text, &st, &err)) {
      j.verdict.manifestSha256 = sha256Hex(text);
    }
  }
  close(j.dirFd);
  if (!passed) return j.verdict;
  const bool keysConfigured = j.verdict.signature.has_value();
  if (!keysConfigured && j.hasSignature) j.verdict.lines.push_back(kNotChecked);
  if (j.verdict.manifest == kManifestVerified)
    j.verdict.lines.push_back(strprintf(kVerified, j.verdict.filesVerified, kManifestName));
  if (keysConfigured) {
    j.verdict.lines.push_back(
        strprintf(kSignedBy, j.verdict.signature->keyId.c_str(),
                  controlBytesAsQuestionMarks(j.verdict.signature->trustedComment).c_str()));
  }
  if (recordSeq) recordAcceptedSeq(places, &j.verdict);
  return j.verdict;
}

bool recordAcceptedSeq(const VerificationPlaces& places, PackageVerdict* verdict) {
  if (verdict->error != nullptr || !verdict->seqToRecord || !verdict->signature || !verdict->signature->seq)
    return verdict->error == nullptr;
  std::string reason;
  if (writeAcceptedSeq(places.acceptedSeqDir, *verdict->seqToRecord, *verdict->signature->seq, &reason)) {
    verdict->seqToRecord.reset();
    return true;
  }
  verdict->error = kErrorPackageRollback;
  verdict->manifest = kErrorPackageRollback;
  verdict->filesVerified = 0;
  verdict->lines = {strprintf(kSeqStateUnusable, controlBytesAsQuestionMarks(places.acceptedSeqDir).c_str(),
                              controlBytesAsQuestionMarks(reason).c_str())};
  return false;
}

// Returns the first match; parseManifest refuses repeated names, so its entries hold at most one.
// An unlisted name gives nullopt, not an empty digest.
std::optional<std::string> manifestDigestOf(const std::vector<ManifestEntry>& entries,
                                            const std::string& name) {
  for (const ManifestEntry& entry : entries) {
    if (entry.name == name) return entry.sha256;
  }
  return std::nullopt;
}
