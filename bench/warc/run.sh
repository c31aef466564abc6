#!/bin/sh
# warcraw converting a generated .warc.gz of HTML pages (one gzip member per record, some
# bodies chunked or gzip-coded, 20 sites) into raw site files. Prints stable "name value
# unit" lines: MB of page bytes per second of wall time (best of three runs) and of CPU
# time, and peak resident memory.
#
#   sh bench/warc/run.sh BUILD_DIR [PAGE_MB]
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/bench/common/best_run.sh"
build=${1:-build-bench}
case "$build" in /*) ;; *) build="$top/$build" ;; esac
mb=${2:-60}
bin="$build/bin"
work="$build/bench-warc"
runs=3
measure="$bin/bench_pagesift_run"
[ -x "$measure" ] || { echo "bench: $measure is missing (it comes with the pagesift benchmark)" >&2; exit 1; }

mkdir -p "$work"
archive="$work/pages-$mb.warc.gz"
if [ ! -s "$archive" ] || [ ! -s "$archive.bytes" ]; then
  "$bin/bench_warc_gen" "$archive" "$mb" "$top/testdata" >"$archive.bytes"
fi
page_bytes=$(cat "$archive.bytes")

best_reset
i=0
while [ $i -lt $runs ]; do
  rm -rf "$work/out"
  mkdir -p "$work/out"
  best_add warcraw "$("$measure" "$work" "$bin/warcraw" "$work/out" "$archive")"
  i=$((i + 1))
done
sites=$(ls "$work/out" | wc -l)
rm -rf "$work/out"

awk -v b="$page_bytes" -v a="$(wc -c <"$archive")" -v t="$best" -v c="$cpu" -v rss="$rss" -v s="$sites" 'BEGIN {
  printf "warcraw_page_bytes %.1f MB\n", b / 1e6
  printf "warcraw_archive_bytes %.1f MB\n", a / 1e6
  printf "warcraw_sites %d sites\n", s
  printf "warcraw_page_mb_per_s %.1f MB/s\n", b / t / 1e6
  printf "warcraw_page_mb_per_cpu_s %.1f MB/s\n", b / c / 1e6
  printf "warcraw_peak_rss %.1f MB\n", rss / 1024
}'
