// What a run did, as the results file tells it: plain records that the layers fill
// through the recorder functions below while the run goes on, written once at its end.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nicflash/device.h"
#include "nicflash/results_words.h"
#include "verify/package_verification.h"

// One adapter-changing or checking tool step other than an image write.
struct ResultStep {
  std::string name;                 // "vendor-vpd", "ipmi-off", "crc-check" ...
  std::string result;               // "done", "done-reboot-needed", "failed", "passed" ...
  std::optional<int> toolExitCode;  // null when no command ran
};

// One image write of the update sequence (or the reason none ran).
struct ResultImage {
  std::string type;                 // the tool's option name: "bc", "mfw1", ..., "ib_ipv4n6"
  std::string file;                 // the image file name
  bool forced = false;              // the write was, or would have been, given "-F"
  std::string result;               // "updated", "not-needed", "failed", "file-missing" ...
  std::optional<int> toolExitCode;  // null when no command ran
  // The digest measured from the file right before its write; null without a manifest, or
  // when it could not be read.
  std::optional<std::string> sha256 = std::nullopt;
};

struct ResultUpdate {
  bool skippedSameBus = false;  // passed over by the per-bus checklist; nothing else applies
  std::string eligibility;      // "eligible", "downlevel-driver", "adapter-down", ...
  std::vector<ResultImage> images;
  std::string crcCheck = kCheckNotRun;
  bool endedEarly = false;  // the sequence stopped at this adapter
  // The VPD-V0 stamp found by the dump (null: no dump, line or value), and the one written.
  std::optional<std::string> stampBefore;
  std::optional<std::string> stampAfter;  // null unless the stamp write returned 0
};

struct ResultPci {
  uint32_t vendor = 0;
  uint32_t device = 0;
  uint32_t subsystemVendor = 0;
  uint32_t subsystem = 0;
  uint32_t bus = 0;
  uint32_t deviceNumber = 0;
  uint32_t function = 0;
};

// Image key ("bc", "mfw", ...) and version, only for the images an adapter carries.
using ResultFirmware = std::vector<std::pair<std::string, std::string>>;

struct ResultAdapter {
  const Device* source = nullptr;  // the first discovery's record, while its list lives
  std::string mac;
  std::string deviceId;
  std::optional<std::string> model;          // null when unknown
  std::optional<std::string> driverVersion;  // null when "NA"
  bool up = false;
  std::optional<ResultPci> pci;  // null when the library gave no PCI identity
  ResultFirmware firmware;
  std::optional<ResultFirmware> firmwareAfter;  // update modes; null when not found again
  std::optional<ResultUpdate> update;           // update modes; null when not reached
  std::vector<ResultStep> operations;
};

// The machine the run was on.
struct ResultHost {
  std::string name;                      // the node name
  std::optional<std::string> machineId;  // null unless 32 lower-case hexadecimal digits
  std::optional<std::string> bootId;     // null when unreadable
};

// A signature that verified with a trusted key, as the verification tells it.
using ResultSignature = SignatureFacts;

// What the package checks found.
struct ResultPackage {
  std::string manifest;  // "absent", "verified", or the refusal's error
  std::optional<std::string> manifestSha256;
  int filesVerified = 0;
  std::optional<ResultSignature> signature;
  std::map<std::string, std::string> digests;  // the manifest's, by file name; not written out
  bool verified = false;                       // every listed file matched, so the run went on
};

struct RunResults {
  std::string version;
  ResultHost host;
  std::vector<std::string> arguments;  // after the program name, as given
  std::string mode;                    // the mode's stable name
  int modeNumber = 0;
  bool updateMode = false;  // firmware_after and update are reported
  std::time_t started = 0;
  std::time_t finished = 0;
  std::optional<std::string> packageDirectory;  // null when the current directory is unknown
  std::string log;
  std::optional<std::string> buildVersion;  // null when not read or unreadable
  int exitStatus = 0;
  std::string outcome;
  std::optional<std::string> error;        // the named reason the run ended early
  std::optional<int> interruptedBySignal;  // the first stop signal, when one came
  bool rebootRequired = false;
  bool skipMarker = false;               // the skip marker held back at least one image write
  std::vector<std::string> filesLeft;    // temporary files that rm did not remove, in order
  std::optional<ResultPackage> package;  // null when the run did not reach the package checks
  std::vector<ResultAdapter> adapters;
};

// The results of the current run.
extern RunResults runResults;

inline constexpr const char* kMachineIdPath = "/etc/machine-id";
inline constexpr const char* kBootIdPath = "/proc/sys/kernel/random/boot_id";
// The node name, and the two identities read from the files given.
ResultHost readHostIdentity(const char* machineIdPath, const char* bootIdPath);

// Starts a fresh record: the host, program version, arguments after argv[0], start time, current directory.
void recordRunStart(const char* version, int argc, const char* const* argv);
void recordRunMode(const char* name, int number, bool updateMode);
// One adapter per record of the first discovery, in list order (null: none).
void recordDiscovery(const DeviceHeadTail* list);
// The second discovery: firmware_after of each adapter, matched by MAC (the nth record
// with a MAC to the nth adapter with it). The first list is gone by now: no record of the
// second one is ever taken for an adapter of the first.
void recordRediscovery(const DeviceHeadTail* list);
// After the library completed dev: its driver version, and its PCI numbers when pciKnown.
void recordAdapterIdentity(const Device* dev, bool pciKnown);
void recordBuildVersion(const std::string& buildVersion);

void recordUpdateSkipped(const Device* dev);
void recordUpdateStart(const Device* dev, const char* eligibility);
void recordUpdateEndedEarly(const Device* dev);
void recordImage(const Device* dev, ResultImage image);
// The skip marker held an image write back.
void recordSkipMarkerHeld();
// The stamp the VPD-V0 dump showed, and the build version once its write returned 0.
void recordStampBefore(const Device* dev, const std::optional<std::string>& stamp);
void recordStampAfter(const Device* dev, const std::string& buildVersion);
// In the update modes the adapter's crc_check; otherwise a "crc-check" operation.
void recordCrcCheck(const Device* dev, const char* result, std::optional<int> toolExitCode);
void recordOperation(const Device* dev, const char* name, const char* result,
                     std::optional<int> toolExitCode);
// A step that counts a reboot as success asked for one, or the MACs were corrected.
void recordRebootRequired();
// The named reason the run ended early: a refusal before "q" (kErrorUnsafePackageFile,
// kErrorUntrustedFlashTool) or kErrorLibraryUnavailable (the management library or one of
// its functions could not be loaded).
void recordRefusal(const char* error);
// What the package checks found.
void recordPackage(ResultPackage package);
// What the results file tells of a package's verdict.
ResultPackage resultPackageOf(const PackageVerdict& verdict);
// Whether the run's package was verified; then the digest its manifest lists for name
// (none when it lists no such file). Image writes are held to it.
bool packageWasVerified();
std::optional<std::string> verifiedDigestOf(const std::string& name);
// The first stop signal of the run, also one that came after its work was done.
void recordStopSignal(int sig);
// A temporary file still there after its rm, by the name given to rm.
void recordFileLeft(const std::string& name);

// kOutcomeSuccess, kOutcomeNoAdapter, kOutcomeAdapterState or kOutcomeFailed, by exit status.
const char* outcomeOf(int exitStatus);

// Closes the record: finish time, log path, exit status and outcome.
void recordRunEnd(const std::string& logPath, int exitStatus, const char* outcome);

// The adapter recorded for dev by the first discovery; null for any other record.
ResultAdapter* recordedAdapter(const Device* dev);
