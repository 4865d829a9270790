# Sourced by the case harnesses (run_case.sh, run_preview_case.sh) once case_dir is set:
# a case's options file holds one option a line, a word or <name>=<value>. No options
# file is no option at all; each helper but has_option* ends with status 0.
#
#   has_option <word>          the word is a line of its own
#   has_option_value <name>    some line is <name>=<value>, the value empty or not
#   option_value <name>        the value of the first <name>= line (nothing without one)
#   option_values <name>       the value of every <name>= line, one a line, in order
has_option() { [ -f "$case_dir/options" ] && grep -qxF -- "$1" "$case_dir/options"; }
has_option_value() { [ -n "$(option_lines "$1" 1)" ]; }
option_value() { option_lines "$1" 1 | sed 's/^.//'; }
option_values() { option_lines "$1" 0 | sed 's/^.//'; }
# <name> <at most, 0: all>: each value found, after a "=" that keeps an empty one a line.
option_lines() {
  [ -f "$case_dir/options" ] || return 0
  awk -v prefix="$1=" -v most="$2" 'index($0, prefix) == 1 {
      print "=" substr($0, length(prefix) + 1)
      if (++found == most) exit
    }' "$case_dir/options"
}
