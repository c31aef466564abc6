#!/bin/sh
# String index build benchmark: sh bench/stridx-build/run.sh BUILD_DIR
# Builds "chars" string indexes the way a user does (stridx create, append, build) over two
# key sets of 17 MB: "distinct", random words that share no text beyond chance, and
# "phrases", the words and adjacent-word pairs of a body of text, whose suffixes often agree
# on long stretches.  Prints "name value unit" lines per set and sort memory: wall and CPU
# seconds of the build, MB/s of text per wall and per CPU second, peak resident and anonymous
# memory, and system calls per index point (read and write calls from /proc; all calls from
# strace -c, in a second build, when strace is installed).  The machine's load comes first:
# other work on the machine lengthens the wall times.
set -eu
build=$1
stridx=$build/bin/stridx
keys=$build/bench/stridx-build/stridx_build_keys
measure=$build/bench/stridx-build/stridx_build_measure
work=$(mktemp -d "${TMPDIR:-/tmp}/stridx_build.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "load_average_1min $(cut -d' ' -f1 /proc/loadavg) jobs"
for set in distinct phrases; do
  "$keys" "$set" "$work/$set.keys" 2>/dev/null
  db=$work/$set
  mkdir "$db"
  "$stridx" create "$db" chars
  "$stridx" append "$db" < "$work/$set.keys" > /dev/null 2>&1
  # Every byte of the strings file is an index point.
  points=$(wc -c < "$db/Stridx.Strings")
  for mem in default 134217728; do
    name=stridx_build_${set}_mem_$mem
    if [ "$mem" = default ]; then opts=""; else opts="-m $mem"; fi
    # shellcheck disable=SC2086
    out=$("$measure" "$name" "$stridx" build $opts "$db")
    echo "$out" | grep -v '_read_write_calls '
    echo "$out" | awk -v p="$points" -v n="$name" '
      $1 == n "_seconds" { printf "%s_throughput %.2f MB/s\n", n, p / $2 / 1e6 }
      $1 == n "_cpu_seconds" { printf "%s_cpu_throughput %.2f MB/s\n", n, p / $2 / 1e6 }
      $1 == n "_read_write_calls" {
        printf "%s_read_write_calls_per_point %.5f calls\n", n, $2 / p }'
    if [ "$mem" = default ] && command -v strace > /dev/null 2>&1; then
      strace -c -f -o "$work/strace" "$stridx" build "$db"
      awk -v p="$points" -v n="$name" '$NF == "total" {
          printf "%s_system_calls %d calls\n", n, $4
          printf "%s_system_calls_per_point %.5f calls\n", n, $4 / p }' "$work/strace"
    fi
  done
  rm -rf "$db" "$work/$set.keys"
done
