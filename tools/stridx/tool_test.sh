#!/bin/sh
# Drives the stridx tool through a database's life and checks its output and exit codes.
set -u
tool=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/stridx_tool.XXXXXX")
trap 'rm -rf "$dir"' EXIT
fail=0

expect() {  # expect NAME WANTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf '%s: want [%s] got [%s]\n' "$1" "$2" "$3" >&2
    fail=1
  fi
}

db=$dir/db
mkdir "$db"
"$tool" create "$db" words; expect "create" 0 $?
out=$(printf 'abc\nde\nabc\nAbc\n' | "$tool" append "$db" 2>/dev/null); expect "append status" 0 $?
expect "append starts" "1 5 1 8" "$(echo $out)"

out=$("$tool" search -c 1 "$db" ABC); expect "search status" 0 $?
expect "exact unindexed" "$(printf '1\tabc\n8\tAbc')" "$out"
"$tool" build -m 1000000 -t "$dir" "$db"; expect "build" 0 $?
out=$(printf 'de\nfgh\n' | "$tool" append "$db" 2>/dev/null)
expect "append after build" "5 12" "$(echo $out)"

out=$("$tool" search -c 3 "$db" abc); expect "exact CsAs" "$(printf '1\tabc')" "$out"
out=$("$tool" search -s -c 0 "$db" ab | cut -f1 | sort -n | tr '\n' ' ')
expect "substring" "1 8 " "$out"
out=$("$tool" search -r "$db" '^[af]' | cut -f1 | tr '\n' ' ')
expect "regex" "1 12 " "$out"

# A limited search prints its state; continuing from it gives the rest.
out=$("$tool" search -c 0 -n 1 -p "$db" abc)
first=$(echo "$out" | head -1 | cut -f1)
state=$(echo "$out" | sed -n 's/^state: //p')
rest=$("$tool" search -C "$state" "$db" | cut -f1)
expect "continued" "1 8" "$(echo $first $rest | tr ' ' '\n' | sort -n | tr '\n' ' ' | sed 's/ $//')"

# A pattern the engine refuses is bad input: its reason on stderr, no match, status 2.
for pattern in '\(\(\)\1x\)' 'a\{2' '[ab'; do
  err=$("$tool" search -r "$db" "$pattern" 2>&1 >"$dir/out"); expect "refused $pattern" 2 $?
  expect "refused $pattern: no match" "" "$(cat "$dir/out")"
  case $err in "stridx: search: "*"in \`$pattern'") ;; *) expect "refused $pattern: message" "stridx: search: ... in \`$pattern'" "$err" ;; esac
done
err=$("$tool" search -r "$db" '\(\(\)\1x\)' 2>&1 >/dev/null)
case $err in *"digit out of range"*) ;; *) expect "open group reference message" "digit out of range" "$err" ;; esac

out=$("$tool" get "$db" 12); expect "get" "fgh" "$out"
"$tool" get "$db" 99 2>/dev/null; expect "get bad offset" 1 $?
out=$("$tool" info "$db" | tr '\n' ' ')
expect "info" "split 12 indexed 12 size 16 unindexed 4 type words index yes " "$out"

"$tool" 2>/dev/null; expect "no command" 2 $?
"$tool" search "$db" 2>/dev/null; expect "search without key" 2 $?
"$tool" search -c 7 "$db" abc 2>/dev/null; expect "bad mode" 2 $?
"$tool" create "$db" lines 2>/dev/null; expect "bad type" 2 $?
"$tool" info "$dir/none" 2>/dev/null; expect "missing database" 1 $?
printf 'ok\n\n' | "$tool" append "$db" >/dev/null 2>&1; expect "empty key" 1 $?
exit $fail
