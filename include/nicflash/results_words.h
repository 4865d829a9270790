// The words of the results file, named once for the tool that writes them and the
// preview that reads them back: the schema ids, the outcomes, the errors and the step
// and image results. The schema document lists each with its meaning.
#pragma once

inline constexpr const char* kResultsSchema = "nicflash.results/1";
inline constexpr const char* kPreviewSchema = "nicflash.preview/1";  // the preview's JSON report

// outcome, by exit status, and the endings that share exit status 1 with a failure.
inline constexpr const char* kOutcomeSuccess = "success";
inline constexpr const char* kOutcomeFailed = "failed";
inline constexpr const char* kOutcomeNoAdapter = "no-adapter";
inline constexpr const char* kOutcomeAdapterState = "adapter-state";
inline constexpr const char* kOutcomeRebootRequired = "reboot-required";
inline constexpr const char* kOutcomeInvalidCommandLine = "invalid-command-line";
inline constexpr const char* kOutcomeBusy = "busy";                // another run held the lock
inline constexpr const char* kOutcomeInterrupted = "interrupted";  // a stop signal ended the run

// error: the named reason a run ended early.
inline constexpr const char* kErrorRunLockUnsafe = "run-lock-unsafe";
inline constexpr const char* kErrorPackageDirectoryUnsafe = "package-directory-unsafe";
inline constexpr const char* kErrorUnsafePackageFile = "unsafe-package-file";
inline constexpr const char* kErrorUntrustedFlashTool = "untrusted-flash-tool";
inline constexpr const char* kErrorLibraryUnavailable = "management-library-unavailable";
// A refused package.
inline constexpr const char* kErrorTrustedKeyUnsafe = "trusted-key-unsafe";
inline constexpr const char* kErrorPackageUnsigned = "package-unsigned";
inline constexpr const char* kErrorSignatureInvalid = "package-signature-invalid";
inline constexpr const char* kErrorPackageExpired = "package-expired";
inline constexpr const char* kErrorPackageRollback = "package-rollback";
inline constexpr const char* kErrorManifestInvalid = "package-manifest-invalid";
inline constexpr const char* kErrorPackageEntryNotRegular = "package-entry-not-regular";
inline constexpr const char* kErrorManifestIncomplete = "package-manifest-incomplete";
inline constexpr const char* kErrorPackageWritable = "package-writable";
inline constexpr const char* kErrorFileMismatch = "package-file-mismatch";

// package.manifest besides the errors above.
inline constexpr const char* kManifestAbsent = "absent";
inline constexpr const char* kManifestVerified = "verified";

// update.eligibility; the driver gate's two also stand for a check or step it held back.
inline constexpr const char* kEligible = "eligible";
inline constexpr const char* kIneligibleDownlevelDriver = "downlevel-driver";
inline constexpr const char* kIneligibleAdapterDown = "adapter-down";
inline constexpr const char* kIneligibleFirmwareTooOld = "firmware-too-old";
inline constexpr const char* kIneligibleFirmwareCorrupted = "firmware-corrupted";

// images[].result.
inline constexpr const char* kImageUpdated = "updated";
inline constexpr const char* kImageUpdatedRebootNeeded = "updated-reboot-needed";
inline constexpr const char* kImageNotNeeded = "not-needed";
inline constexpr const char* kImageFailed = "failed";
inline constexpr const char* kImageFileMissing = "file-missing";
inline constexpr const char* kImageSkippedByMarker = "skipped-by-marker";
inline constexpr const char* kImageBoardVariantUnknown = "board-variant-unknown";
// A verified package's image that was no longer what the manifest lists when it was to be
// written (nothing written), or whose name referred to another file after its write.
inline constexpr const char* kImageChangedAfterVerification = "changed-after-verification";
// Every image result, in the order above.
inline constexpr const char* kImageResults[] = {
    kImageUpdated,     kImageUpdatedRebootNeeded, kImageNotNeeded,           kImageFailed,
    kImageFileMissing, kImageSkippedByMarker,     kImageBoardVariantUnknown, kImageChangedAfterVerification,
};

// The keys of an adapter's firmware and firmware_after, in the results file's order.
inline constexpr const char* kFirmwareKeys[] = {"bc",   "mfw",  "ipmi",  "asf", "mba",   "ump",
                                                "ncsi", "imfw", "iscsi", "efi", "fcode", "l2t"};

// operations[].result and update.crc_check.
inline constexpr const char* kStepDone = "done";
inline constexpr const char* kStepDoneRebootNeeded = "done-reboot-needed";
inline constexpr const char* kStepFailed = "failed";
inline constexpr const char* kCheckPassed = "passed";
inline constexpr const char* kCheckNotRun = "not-run";
inline constexpr const char* kVendorVpdCorrect = "correct";
inline constexpr const char* kVendorVpdCorrected = "corrected";
inline constexpr const char* kVendorVpdNotChecked = "not-checked";

// The keys of the results file, by the object that holds them, in the file's order. A
// key two objects share is named once, where it first stands.
// The top object.
inline constexpr const char* kKeySchema = "schema";
inline constexpr const char* kKeyTool = "tool";
inline constexpr const char* kKeyVersion = "version";
inline constexpr const char* kKeyHost = "host";
inline constexpr const char* kKeyArguments = "arguments";
inline constexpr const char* kKeyMode = "mode";
inline constexpr const char* kKeyModeNumber = "mode_number";
inline constexpr const char* kKeyStarted = "started";
inline constexpr const char* kKeyFinished = "finished";
inline constexpr const char* kKeyPackageDirectory = "package_directory";
inline constexpr const char* kKeyLog = "log";
inline constexpr const char* kKeyBuildVersion = "build_version";
inline constexpr const char* kKeyExitStatus = "exit_status";
inline constexpr const char* kKeyOutcome = "outcome";
inline constexpr const char* kKeyError = "error";
inline constexpr const char* kKeyInterruptedBySignal = "interrupted_by_signal";
inline constexpr const char* kKeyRebootRequired = "reboot_required";
inline constexpr const char* kKeySkipMarker = "skip_marker";
inline constexpr const char* kKeyFilesLeft = "files_left";
inline constexpr const char* kKeyPackage = "package";
inline constexpr const char* kKeyAdapters = "adapters";
// host; name also of operations[].
inline constexpr const char* kKeyName = "name";
inline constexpr const char* kKeyMachineId = "machine_id";
inline constexpr const char* kKeyBootId = "boot_id";
// package, and its signature.
inline constexpr const char* kKeyManifest = "manifest";
inline constexpr const char* kKeyManifestSha256 = "manifest_sha256";
inline constexpr const char* kKeyFilesVerified = "files_verified";
inline constexpr const char* kKeySignature = "signature";
inline constexpr const char* kKeyKeyId = "key_id";
inline constexpr const char* kKeyTrustedComment = "trusted_comment";
inline constexpr const char* kKeySeq = "seq";
inline constexpr const char* kKeyExpires = "expires";
// adapters[].
inline constexpr const char* kKeyMac = "mac";
inline constexpr const char* kKeyDeviceId = "device_id";
inline constexpr const char* kKeyModel = "model";
inline constexpr const char* kKeyDriverVersion = "driver_version";
inline constexpr const char* kKeyUp = "up";
inline constexpr const char* kKeyPci = "pci";
inline constexpr const char* kKeyFirmware = "firmware";
inline constexpr const char* kKeyFirmwareAfter = "firmware_after";
inline constexpr const char* kKeyUpdate = "update";
inline constexpr const char* kKeyBuildStamp = "build_stamp";
inline constexpr const char* kKeyOperations = "operations";
// adapters[].pci.
inline constexpr const char* kKeyPciVendor = "vendor";
inline constexpr const char* kKeyPciDevice = "device";
inline constexpr const char* kKeyPciSubsystemVendor = "subsystem_vendor";
inline constexpr const char* kKeyPciSubsystem = "subsystem";
inline constexpr const char* kKeyPciBus = "bus";
inline constexpr const char* kKeyPciDeviceNumber = "device_number";
inline constexpr const char* kKeyPciFunction = "function";
// adapters[].update.
inline constexpr const char* kKeySkippedSameBus = "skipped_same_bus";
inline constexpr const char* kKeyEligibility = "eligibility";
inline constexpr const char* kKeyImages = "images";
inline constexpr const char* kKeyCrcCheck = "crc_check";
inline constexpr const char* kKeyEndedEarly = "ended_early";
// adapters[].update.images[]; result and tool_exit_code also of operations[].
inline constexpr const char* kKeyType = "type";
inline constexpr const char* kKeyFile = "file";
inline constexpr const char* kKeySha256 = "sha256";
inline constexpr const char* kKeyForced = "forced";
inline constexpr const char* kKeyResult = "result";
inline constexpr const char* kKeyToolExitCode = "tool_exit_code";
// adapters[].build_stamp.
inline constexpr const char* kKeyBefore = "before";
inline constexpr const char* kKeyAfter = "after";
