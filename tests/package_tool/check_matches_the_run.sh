#!/usr/bin/env bash
# nicflash-package check over the package of each end-to-end case below, set up as the
# case sets it up (tests/e2e/run_case.sh: the package root's and seen at a root-owned
# place, the case's setup.sh in a private mount namespace with /etc/nicflash and
# /var/lib/nicflash its own): check must print the lines the run prints and end with the
# results file's error word. A refused case's lines are its console after the banner; an
# accepted one's, its log's "Package" lines.
#
#   check_matches_the_run.sh <nicflash-package> <vtrflsh2> <e2e cases dir> <work root>
set -euo pipefail

if [ "${1:-}" = "--inside" ]; then
  source "$(dirname "$(realpath "$0")")/../../tools/private-mounts.sh"
  private_mounts "$CASE" "$WORK" "$PROGRAM"
  # The package at a root-owned place, wherever the clone lies.
  WORK=$(scratch_view "$WORK" package-tool)
  printf '%s\n' "$WORK" >"$WORK/seen-as"
  cd "$WORK/package"
  if [ -f "$CASE/setup.sh" ]; then
    E2E_CASE="$CASE" E2E_WORK="$WORK" bash "$CASE/setup.sh" >"$WORK/setup.out" 2>&1 || { cat "$WORK/setup.out"; exit 3; }
  fi
  # The replay guard only where the server's state is given.
  args=()
  if [ -d /var/lib/nicflash/accepted-seq ]; then args+=(--accepted-seq /var/lib/nicflash/accepted-seq); fi
  set +e
  ASAN_OPTIONS=detect_leaks=1 "$PROGRAM" check "${args[@]}" >"$WORK/check.out" 2>"$WORK/check.err"
  echo $? >"$WORK/check.status"
  exit 0
fi

program=$(realpath "$1") tool=$(realpath "$2") cases=$(realpath "$3") root=$(realpath -m "$4")
status=0

# case | the error word, where the case keeps no results file
table=(
  verify_checksums_only_entries_that_are_not_regular_files_are_refused
  verify_checksums_only_without_trusted_keys
  verify_edited_trusted_comment_is_refused
  verify_entries_that_are_not_regular_files_are_refused
  verify_entries_that_are_not_regular_files_without_a_manifest_still_run
  verify_equal_seq_passes
  verify_expired_signature_is_refused
  verify_fifo_fed_by_another_user_is_never_read
  verify_group_writable_key_file_is_refused
  verify_image_with_a_flipped_byte_is_refused
  verify_key_file_of_another_user_is_refused
  verify_key_in_two_files_is_refused_naming_both
  verify_legacy_signature_verifies
  verify_link_in_place_of_listed_file_is_refused
  verify_listed_file_missing_is_refused
  verify_lower_seq_is_refused
  verify_malformed_manifest_line_is_refused
  verify_manifest_without_signature_is_refused
  verify_missing_seq_after_one_was_accepted_is_refused
  verify_name_listed_twice_is_refused
  verify_signature_by_an_untrusted_key_is_refused
  verify_signature_over_another_manifest_is_refused
  verify_signature_without_trusted_keys_is_not_checked
  verify_signed_package_updates_and_names_its_key
  verify_truncated_image_is_refused
  verify_trusted_keys_without_manifest_are_refused
  verify_unlisted_files_are_refused
  verify_unlisted_flash_tool_is_refused
  'verify_unlisted_name_with_a_line_end_stays_one_line|package-manifest-incomplete'
  verify_unreadable_seq_state_is_refused
  verify_world_writable_listed_file_is_refused
  verify_checksums_only_entries_that_are_not_regular_files_are_refused
  verify_entries_that_are_not_regular_files_are_refused
  verify_entries_that_are_not_regular_files_without_a_manifest_still_run
  verify_fifo_fed_by_another_user_is_never_read
  verify_unlisted_name_with_a_line_end_stays_one_line
  verify_image_swapped_before_its_write_is_not_written
  verify_image_swapped_during_its_write_is_not_reported_as_written
  verify_repeated_seq_word_is_refused
  fault_links_at_every_temporary_name_stop_the_run
  'fault_special_files_at_temporary_names_stop_the_run|unsafe-package-file'
  hard_links_at_every_temporary_name_stop_the_run
  package_directory_writable_by_others_is_refused
  package_parent_sticky_and_writable_by_others_is_allowed
  package_parent_writable_by_others_is_refused
  flash_tool_linked_into_another_users_directory_is_refused
  fault_flash_tool_group_writable_is_refused
  'fault_flash_tool_owned_by_another_user_is_refused|untrusted-flash-tool'
  'fault_flash_tool_that_is_a_directory_is_refused|untrusted-flash-tool'
  'fault_flash_tool_world_writable_is_refused|untrusted-flash-tool'
)
# Any case whose setup makes a verified package or a package refusal is in the table.
for dir in "$cases"/verify_*; do
  name=$(basename "$dir")
  printf '%s\n' "${table[@]}" | grep -q "^$name\(|\|$\)" || { echo "$name: a verification case missing from the table of $0: add it"; status=1; }
done

for row in "${table[@]}"; do
  IFS='|' read -r name word <<<"$row"
  case_dir=$cases/$name work=$root/$name
  [ -d "$case_dir" ] || { echo "$name: no such case"; status=1; continue; }
  if [ -z "$word" ]; then word=$(jq -r '.error // "null"' "$case_dir/expected_results.json"); fi
  rm -rf "$work"
  mkdir -p "$work/package"
  if [ -d "$case_dir/package" ]; then cp -a "$case_dir/package/." "$work/package/"; fi
  cp "$tool" "$work/package/vtrflsh2"
  chown -R 0:0 "$work/package"
  chmod -R go-w "$work"
  CASE=$case_dir WORK=$work PROGRAM=$program unshare -m -u --propagation private bash "$(realpath "$0")" --inside ||
    { echo "$name: the set-up failed"; status=1; continue; }
  P=$(cat "$work/seen-as")/package W=$(cat "$work/seen-as") perl -pi -e 's/\Q$ENV{P}\E/<package>/g; s/\Q$ENV{W}\E/<work>/g' "$work/check.out"

  if [ "$word" = null ]; then
    grep '^Package ' "$case_dir/expected_log" >"$work/expected" || true
    echo "nicflash-package: the package would be accepted." >>"$work/expected"
    want_status=0
  else
    tail -n +3 "$case_dir/expected_stdout" >"$work/expected"
    echo "nicflash-package: the package would be refused ($word)." >>"$work/expected"
    want_status=1
  fi
  if ! diff -u --label "$name (the run)" --label "$name (check)" "$work/expected" "$work/check.out"; then
    status=1
  elif [ "$(cat "$work/check.status")" != "$want_status" ]; then
    echo "$name: check ended with $(cat "$work/check.status"), not $want_status: $(cat "$work/check.err")"
    status=1
  fi
done
[ $status -eq 0 ] && echo "check agrees with the run over ${#table[@]} cases"
exit $status
