"""The words of nicflash's results file for the collection's filters, modules and scripts.

Named once here, as the tool names them in include/nicflash/results_words.h (and its log
and package file names): tests/unit/words_agreement_test.cc holds the two to each other.
"""

RESULTS_SCHEMA = "nicflash.results/1"
# The link beside the update log to the latest complete results file.
RESULTS_LINK = "korvfwup-last.json"
# The file whose presence holds the image writes back.
SKIP_MARKER = "/tmp/zvsupdbg-no-f-update.txt"

# outcome
OUTCOME_SUCCESS = "success"
OUTCOME_FAILED = "failed"
OUTCOME_NO_ADAPTER = "no-adapter"
OUTCOME_ADAPTER_STATE = "adapter-state"
OUTCOME_REBOOT_REQUIRED = "reboot-required"
OUTCOME_INVALID_COMMAND_LINE = "invalid-command-line"
OUTCOME_BUSY = "busy"
OUTCOME_INTERRUPTED = "interrupted"

# update.eligibility
ELIGIBLE = "eligible"
INELIGIBLE_DOWNLEVEL_DRIVER = "downlevel-driver"
INELIGIBLE_ADAPTER_DOWN = "adapter-down"

# images[].result
IMAGE_UPDATED = "updated"
IMAGE_UPDATED_REBOOT_NEEDED = "updated-reboot-needed"
IMAGE_NOT_NEEDED = "not-needed"
IMAGE_FAILED = "failed"
IMAGE_FILE_MISSING = "file-missing"
IMAGE_SKIPPED_BY_MARKER = "skipped-by-marker"
IMAGE_BOARD_VARIANT_UNKNOWN = "board-variant-unknown"
IMAGE_CHANGED_AFTER_VERIFICATION = "changed-after-verification"
# Every image result, in the tool's order.
IMAGE_RESULTS = (IMAGE_UPDATED, IMAGE_UPDATED_REBOOT_NEEDED, IMAGE_NOT_NEEDED, IMAGE_FAILED,
                 IMAGE_FILE_MISSING, IMAGE_SKIPPED_BY_MARKER, IMAGE_BOARD_VARIANT_UNKNOWN,
                 IMAGE_CHANGED_AFTER_VERIFICATION)

# operations[].result and update.crc_check
STEP_DONE = "done"
STEP_DONE_REBOOT_NEEDED = "done-reboot-needed"
STEP_FAILED = "failed"

# The keys of an adapter's firmware and firmware_after, in the results file's order.
FIRMWARE_KEYS = ("bc", "mfw", "ipmi", "asf", "mba", "ump", "ncsi", "imfw", "iscsi", "efi", "fcode", "l2t")
