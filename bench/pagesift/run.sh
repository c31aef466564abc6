#!/bin/sh
# pagesift end to end on a raw site file of generated pages: once with an empty web-index
# directory, once with stored sites, a built string index and a start database. Prints
# stable "name value unit" lines: pages per second and MB of page bytes per second of wall
# time (best of three runs), MB per second of CPU time (user + system; steadier on a shared
# machine), peak resident memory.
#
#   sh bench/pagesift/run.sh BUILD_DIR [PAGES] [SITES] [KEYS]
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build-bench}
case "$build" in /*) ;; *) build="$top/$build" ;; esac
pages=${2:-2000}
sites=${3:-12}
keys=${4:-1500000}
bin="$build/bin"
work="$build/bench-pagesift"
user=pagesift-bench-no-such-user
runs=3

mkdir -p "$work"
raw="$work/site-$pages.raw"
[ -s "$raw" ] || "$bin/bench_pagesift_site" "$raw" "$pages" "$top/testdata/site" >/dev/null
page_bytes=$(awk '/^file_size /{s+=$2} END{print s}' "$raw")

# An installation below $1; the second argument "stored" fills its web-index directory.
make_home() {
  rm -rf "$1"
  mkdir -p "$1/etc" "$1/logs" "$1/db/tmp" "$1/db/host_db" "$1/db/vidodeza_db/start_db"
  cp "$top/testdata/demo/stoplist" "$1/etc/stoplist"
  cp "$top/testdata/demo/options.cf" "$1/etc/options.cf"
  if [ "$2" = stored ]; then
    "$bin/bench_pagesift_wfiles" "$1" "$raw" "$sites" "$keys" >/dev/null
  fi
}

# Runs pagesift $runs times on a copy of the raw file inside the installation $1; prints
# the best time in seconds and the largest peak resident memory in KiB.
measure() {
  best=""
  cpu=""
  rss=0
  i=0
  while [ $i -lt $runs ]; do
    cp "$raw" "$1/input.raw"
    rm -f "$1"/out_*
    out=$(ZIND_USER=$user "$bin/bench_pagesift_run" "$1" "$bin/pagesift" -i "$1/input.raw" -o "$1/out")
    t=$(echo "$out" | cut -d' ' -f1)
    m=$(echo "$out" | cut -d' ' -f2)
    st=$(echo "$out" | cut -d' ' -f3)
    c=$(echo "$out" | cut -d' ' -f4)
    if [ "$st" != 0 ]; then
      echo "bench: pagesift failed (exit $st)" >&2
      exit 1
    fi
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
    if [ -z "$cpu" ] || awk "BEGIN{exit !($c < $cpu)}"; then cpu=$c; fi
    if [ "$m" -gt "$rss" ]; then rss=$m; fi
    i=$((i + 1))
  done
  echo "$best $rss $cpu"
}

report() {
  awk -v name="$1" -v t="$2" -v rss="$3" -v c="$4" -v pages="$pages" -v bytes="$page_bytes" 'BEGIN {
    printf "pagesift_%s_pages_per_s %.0f pages/s\n", name, pages / t
    printf "pagesift_%s_page_mb_per_s %.1f MB/s\n", name, bytes / t / 1e6
    printf "pagesift_%s_page_mb_per_cpu_s %.1f MB/s\n", name, bytes / c / 1e6
    printf "pagesift_%s_peak_rss %.1f MB\n", name, rss / 1024
  }'
}

echo "pagesift_site_pages $pages pages"
awk -v b="$page_bytes" 'BEGIN{printf "pagesift_site_page_bytes %.1f MB\n", b / 1e6}'

home="$work/home-empty"
make_home "$home" empty
report no_stored_sites $(measure "$home")

home="$work/home-stored-$sites-$keys"
if [ ! -e "$home/db/vidodeza_db/Stridx.Index" ]; then make_home "$home" stored; fi
echo "pagesift_stored_sites $sites sites"
echo "pagesift_string_index_keys $keys keys"
report stored_sites $(measure "$home")
