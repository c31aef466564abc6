#!/bin/sh
# Every program of the suite, started without arguments or with --help, prints its usage
# synopsis on standard error and ends with its usual exit status.
#   usage_test.sh NAME=PROGRAM:BARE_STATUS:HELP_STATUS...
set -u
fail=0
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for spec in "$@"; do
  name=${spec%%=*}
  rest=${spec#*=}
  prog=${rest%%:*}
  statuses=${rest#*:}
  bare=${statuses%%:*}
  help=${statuses#*:}
  for args in "" "--help"; do
    want=$bare
    [ -n "$args" ] && want=$help
    # A user name no account has: the programs that look for their home use ".".
    (cd "$(dirname "$out")" && ZIND_USER=usage-test-no-such-user "$prog" $args </dev/null >"$out" 2>"$err")
    got=$?
    if [ "$got" != "$want" ]; then
      echo "FAIL $name $args: exit $got, want $want"
      fail=1
    fi
    if ! grep -q "^usage: $name" "$err"; then
      echo "FAIL $name $args: no synopsis on standard error:"
      cat "$err"
      fail=1
    fi
  done
done
[ "$fail" -eq 0 ] && echo "all synopses printed"
exit "$fail"
