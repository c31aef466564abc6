#!/bin/sh
# Every program of the suite handles its command line alike:
#   --help            the synopsis on standard output, nothing on standard error, status 0;
#   no arguments      the synopsis on standard error, status BARE;
#   an unknown option status UNKNOWN, with the synopsis on standard error when it is 2
#                     (pagesift ignores unknown options and fails for want of an input file).
#   usage_test.sh NAME=PROGRAM:BARE:UNKNOWN...
set -u
fail=0
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# run PROGRAM ARGS...: runs it in a scratch directory with a user name no account has (the
# programs that look for their home then use "."); sets $status.
run() {
  prog=$1
  shift
  (cd "$(dirname "$out")" && ZIND_USER=usage-test-no-such-user "$prog" "$@" </dev/null >"$out" 2>"$err")
  status=$?
}

# check LABEL WHAT CONDITION...: reports WHAT unless CONDITION holds.
check() {
  label=$1 what=$2
  shift 2
  if ! "$@"; then
    echo "FAIL $label: $what"
    echo "  standard output:"; sed 's/^/    /' "$out"
    echo "  standard error:"; sed 's/^/    /' "$err"
    fail=1
  fi
}

synopsis_in() { grep -q "^usage: $name" "$1"; }
empty() { [ ! -s "$1" ]; }
is() { [ "$1" = "$2" ]; }

for spec in "$@"; do
  name=${spec%%=*}
  rest=${spec#*=}
  prog=${rest%%:*}
  statuses=${rest#*:}
  bare=${statuses%%:*}
  unknown=${statuses#*:}

  run "$prog" --help
  check "$name --help" "exit $status, want 0" is "$status" 0
  check "$name --help" "no synopsis on standard output" synopsis_in "$out"
  check "$name --help" "standard error not empty" empty "$err"

  run "$prog"
  check "$name" "exit $status, want $bare" is "$status" "$bare"
  check "$name" "no synopsis on standard error" synopsis_in "$err"
  check "$name" "standard output not empty" empty "$out"

  run "$prog" -q
  check "$name -q" "exit $status, want $unknown" is "$status" "$unknown"
  if [ "$unknown" = 2 ]; then
    check "$name -q" "no synopsis on standard error" synopsis_in "$err"
  else
    check "$name -q" "the ignored option was reported" sh -c '! grep -q -e "-q" -e "^usage:" "$1"' sh "$err"
  fi
done
[ "$fail" -eq 0 ] && echo "every program handles --help, a bare start and an unknown option alike"
exit "$fail"
