#!/bin/sh
# String index benchmark: sh bench/stridx/run.sh BUILD_DIR [NKEYS]
# Prints "name value unit" lines: the library's figures, then grep over the same strings file.
set -eu
build=$1
nkeys=${2:-500000}
work=$(mktemp -d "${TMPDIR:-/tmp}/stridx_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

out=$("$build/bench/stridx/stridx_bench" "$work" "$nkeys")
echo "$out" | grep -v -e '^substr_key ' -e '^regex_pattern '
key=$(echo "$out" | sed -n 's/^substr_key //p')
pattern=$(echo "$out" | sed -n 's/^regex_pattern //p')
file=$work/words/Stridx.Strings
size=$(wc -c < "$file")

now_ns() { date +%s%N; }
# CPU seconds (user + system) used so far by this shell's children.  `times` must run in this
# shell itself (not in a command substitution), so its report goes through a file.
child_cpu() {
  times > "$work/times"
  awk 'NR == 2 { split($1, u, "m"); split($2, s, "m"); printf "%.4f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$work/times"
}
runs=20

# grep -F -c with the substring, mean of $runs runs.
t0=$(now_ns)
child_cpu > "$work/c0"; c0=$(cat "$work/c0")
i=0
while [ $i -lt $runs ]; do grep -F -c -- "$key" "$file" > /dev/null || true; i=$((i + 1)); done
t1=$(now_ns)
child_cpu > "$work/c1"; c1=$(cat "$work/c1")
echo "grep_F_count_time $(awk -v a="$t0" -v b="$t1" -v n=$runs 'BEGIN { printf "%.3f", (b - a) / n / 1e6 }') ms"
echo "grep_F_count_time_cpu $(awk -v a="$c0" -v b="$c1" -v n=$runs 'BEGIN { printf "%.3f", (b - a) / n * 1e3 }') ms"
echo "grep_F_count_hits $(grep -F -c -- "$key" "$file" || true) lines"

t0=$(now_ns)
child_cpu > "$work/c0"; c0=$(cat "$work/c0")
i=0
while [ $i -lt $runs ]; do grep -G -c -- "$pattern" "$file" > /dev/null || true; i=$((i + 1)); done
t1=$(now_ns)
child_cpu > "$work/c1"; c1=$(cat "$work/c1")
echo "grep_G_count_rate $(awk -v a="$t0" -v b="$t1" -v n=$runs -v s="$size" 'BEGIN { printf "%.1f", s / ((b - a) / n / 1e9) / 1e6 }') MB/s"
echo "grep_G_count_rate_cpu $(awk -v a="$c0" -v b="$c1" -v n=$runs -v s="$size" 'BEGIN { printf "%.1f", s / ((b - a) / n) / 1e6 }') MB/s"
echo "grep_G_count_hits $(grep -G -c -- "$pattern" "$file" || true) lines"
