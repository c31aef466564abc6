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
runs=5

# grep -F -c with the substring, mean of $runs runs.
t0=$(now_ns)
i=0
while [ $i -lt $runs ]; do grep -F -c -- "$key" "$file" > /dev/null || true; i=$((i + 1)); done
t1=$(now_ns)
echo "grep_F_count_time $(awk -v a="$t0" -v b="$t1" -v n=$runs 'BEGIN { printf "%.3f", (b - a) / n / 1e6 }') ms"
echo "grep_F_count_hits $(grep -F -c -- "$key" "$file" || true) lines"

t0=$(now_ns)
i=0
while [ $i -lt $runs ]; do grep -G -c -- "$pattern" "$file" > /dev/null || true; i=$((i + 1)); done
t1=$(now_ns)
echo "grep_G_count_rate $(awk -v a="$t0" -v b="$t1" -v n=$runs -v s="$size" 'BEGIN { printf "%.1f", s / ((b - a) / n / 1e9) / 1e6 }') MB/s"
echo "grep_G_count_hits $(grep -G -c -- "$pattern" "$file" || true) lines"
