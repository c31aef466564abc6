#!/bin/sh
# siteload on a generated site of PAGES pages with KW keyword records each (5,000 x 200: about
# a million records): the first load into an empty web-index database, then a reload of the
# same site with every 20th page (5 %) changed. Prints "name value unit" lines: records per
# second of wall and of CPU time, peak resident memory, and the reload's time against the first
# load's. Targets: at least 250,000 records a second, at most 64 MB, reload no dearer than the
# first load.
#
#   sh bench/siteload/run.sh BUILD_DIR [PAGES] [KW] [VOCAB]
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build-bench}
case "$build" in /*) ;; *) build="$top/$build" ;; esac
pages=${2:-5000}
kw=${3:-200}
vocab=${4:-60000}
bin="$build/bin"
work="$build/bench-siteload"
export ZIND_USER=siteload-bench-no-such-user

rm -rf "$work"
mkdir -p "$work/db"
records=$("$bin/bench_siteload_gen" "$work/site" "$pages" "$kw" "$vocab" 0)
"$bin/bench_siteload_gen" "$work/site2" "$pages" "$kw" "$vocab" 20 >/dev/null

run() {
  out=$("$bin/bench_siteload_run" "$bin/siteload" -M "$work/db" "$@")
  st=$(echo "$out" | cut -d' ' -f3)
  if [ "$st" != 0 ]; then
    echo "bench siteload: siteload $* exited with $st" >&2
    "$bin/siteload" -M "$work/db" "$@" >&2 || true
    exit 1
  fi
  echo "$out"
}

# Three rounds on a fresh database: first load, then the reload with 5 % changed. The best
# time of each counts (the machine is shared; the worst only measures the neighbours).
rounds=3
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a + 0 < b + 0) ? a : b }'; }
t1=""; c1=""; m1=0; t2=""; c2=""; m2=0
i=0
while [ $i -lt $rounds ]; do
  rm -rf "$work/db"
  mkdir -p "$work/db"
  first=$(run "$work/site.update")
  again=$(run "$work/site2.update")
  t1=$(best "$(echo "$first" | cut -d' ' -f1)" "$t1"); c1=$(best "$(echo "$first" | cut -d' ' -f4)" "$c1")
  t2=$(best "$(echo "$again" | cut -d' ' -f1)" "$t2"); c2=$(best "$(echo "$again" | cut -d' ' -f4)" "$c2")
  m1=$(awk -v a="$(echo "$first" | cut -d' ' -f2)" -v b="$m1" 'BEGIN { print (a + 0 > b + 0) ? a : b }')
  m2=$(awk -v a="$(echo "$again" | cut -d' ' -f2)" -v b="$m2" 'BEGIN { print (a + 0 > b + 0) ? a : b }')
  i=$((i + 1))
done
"$bin/siteload" -M "$work/db" --check > /dev/null

echo "siteload_records $records records"
echo "siteload_first_load_time $t1 s"
echo "siteload_first_load_rate $(awk -v r="$records" -v t="$t1" 'BEGIN { printf "%.0f", r / t }') records/s"
echo "siteload_first_load_rate_cpu $(awk -v r="$records" -v t="$c1" 'BEGIN { printf "%.0f", r / t }') records/s"
echo "siteload_first_load_peak_rss $(awk -v m="$m1" 'BEGIN { printf "%.1f", m / 1024 }') MB"
echo "siteload_reload_5pct_time $t2 s"
echo "siteload_reload_5pct_rate_cpu $(awk -v r="$records" -v t="$c2" 'BEGIN { printf "%.0f", r / t }') records/s"
echo "siteload_reload_5pct_peak_rss $(awk -v m="$m2" 'BEGIN { printf "%.1f", m / 1024 }') MB"
echo "siteload_reload_over_first $(awk -v a="$t2" -v b="$t1" 'BEGIN { printf "%.2f", a / b }') ratio"
echo "siteload_reload_over_first_cpu $(awk -v a="$c2" -v b="$c1" 'BEGIN { printf "%.2f", a / b }') ratio"

# The batch case: many sites in one siteload -f LIST run (batch.sh).
sh "$top/bench/siteload/batch.sh" "$build"
