#!/bin/sh
# The whole way from page directories to a searchable index, by the suite and by omindex
# (Xapian's indexer, Debian's xapian-omega) on the same pages, alternating, ROUNDS rounds each,
# on SITES generated sites of PAGES pages and then on four times as many sites.
#
#   suite:   siteinit HOME; siteraw per site into RAW_DIR; siteindex -M HOME/db RAW_DIR
#            (pagesift on every core, then one batch load)
#   omindex: omindex -p --db DB --url http://HOST/ DIR per site, into one database (-p: the
#            other sites stay in it)
#
# Prints "name value unit" lines: the best wall time of each side per size, and the suite's
# share of omindex's time. Target: the suite at most one third of omindex's wall time.
#
#   sh bench/pipeline/run.sh BUILD_DIR [SITES] [PAGES] [ROUNDS]
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build-bench}
case "$build" in /*) ;; *) build="$top/$build" ;; esac
sites=${2:-12}
pages=${3:-60}
rounds=${4:-3}
bin="$build/bin"
for p in omindex siteinit siteraw siteindex; do
  if ! command -v "$p" >/dev/null 2>&1 && [ ! -x "$bin/$p" ]; then
    echo "bench pipeline: $p is missing (sh scripts/install-deps.sh bench)" >&2
    exit 1
  fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/pagesift-pipeline.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Site N's pages (bench/common/make_site.sh): documentation-like pages of about 2,500 words.
. "$top/bench/common/make_site.sh"

run_size() {
  n=$1
  pagesdir="$work/pages-$n"
  i=1
  while [ "$i" -le "$n" ]; do
    make_site "$i" "$pagesdir/site$i" "$pages"
    i=$((i + 1))
  done
  bytes=$(du -s -k "$pagesdir" | cut -f1)
  echo "pipeline_${n}_sites_pages $((n * pages)) pages"
  echo "pipeline_${n}_sites_size $bytes kB"
  : > "$work/suite-$n"
  : > "$work/omindex-$n"
  r=0
  while [ "$r" -lt "$rounds" ]; do
    # The suite.
    rm -rf "$work/home" "$work/raw"
    start=$(date +%s.%N)
    "$bin/siteinit" "$work/home" > /dev/null
    make_raw_sites "$bin/siteraw" "$n" "$pagesdir" "$work/raw" pipeline
    (cd "$work/home" && HOME="$work/home" "$bin/siteindex" -M "$work/home/db" "$work/raw" > "$work/siteindex.out" 2>&1) || {
      echo "bench pipeline: siteindex failed:" >&2
      tail -n 20 "$work/siteindex.out" >&2
      exit 1
    }
    end=$(date +%s.%N)
    echo "$end - $start" | bc >> "$work/suite-$n"
    # omindex.
    rm -rf "$work/xapian"
    start=$(date +%s.%N)
    i=1
    while [ "$i" -le "$n" ]; do
      omindex -p --db "$work/xapian" --url "http://www.site$i.bench.example/" "$pagesdir/site$i" > /dev/null 2>&1 || {
        echo "bench pipeline: omindex failed on site $i" >&2
        exit 1
      }
      i=$((i + 1))
    done
    end=$(date +%s.%N)
    echo "$end - $start" | bc >> "$work/omindex-$n"
    r=$((r + 1))
  done
  # Both indexes answer the same word, as a check that both indexed the pages.
  word=$(sed -n 's/.*<title>\([a-z]*\) .*/\1/p' "$pagesdir/site1/index.html")
  ours=$(HOME="$work/home" "$bin/sitesearch" -M "$work/home/db" --json -n 100000 "$word" | grep -c '^{' || true)
  theirs=$(quest -d "$work/xapian" -m 100000 "$word" 2>/dev/null | grep -c '^url=' || true)
  suite=$(sort -g "$work/suite-$n" | head -n 1)
  omin=$(sort -g "$work/omindex-$n" | head -n 1)
  printf 'pipeline_%s_sites_suite_best %.2f s\n' "$n" "$suite"
  printf 'pipeline_%s_sites_omindex_best %.2f s\n' "$n" "$omin"
  printf 'pipeline_%s_sites_suite_share %.2f of omindex (target 0.33)\n' "$n" "$(echo "$suite / $omin" | bc -l)"
  echo "pipeline_${n}_sites_check \"$word\": $ours pages found by sitesearch, $theirs by quest"
  rm -rf "$pagesdir"
}

echo "pipeline_load_average $(cut -d' ' -f1-3 /proc/loadavg)"
run_size "$sites"
run_size $((sites * 4))
echo "pipeline_load_average_after $(cut -d' ' -f1-3 /proc/loadavg)"
