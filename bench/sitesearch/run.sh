#!/bin/sh
# sitesearch on a web-index database of SITES generated sites of PAGES pages each (12 x 1700:
# 20,400 pages), each parsed by pagesift and loaded by siteload, the string index built at the
# end (siteload keeps the keyword index of the whole database; sitesearch --index writes it
# anew once, timed). Every query runs as
# its own process, 100 times: prints "name value unit" lines with the median wall time of an
# exact one-word query and of a substring query, and the largest peak resident memory of all
# runs; then the same exact query once without the keyword index (scanning every stored
# site file), for comparison; and the time of a search within one process (bench_search_loop),
# first and repeated. Targets: exact at most 20 ms, substring at most 100 ms, peak resident
# memory at most 64 MB.
#
#   sh bench/sitesearch/run.sh BUILD_DIR [SITES] [PAGES] [RUNS]
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build-bench}
case "$build" in /*) ;; *) build="$top/$build" ;; esac
sites=${2:-12}
pages=${3:-1700}
runs=${4:-100}
bin="$build/bin"
work="$build/bench-sitesearch"
user=sitesearch-bench-no-such-user

# The database is made once and kept while its size stays the same.
home="$work/home-$sites-$pages"
if [ ! -f "$home/ready" ]; then
  rm -rf "$work"
  mkdir -p "$home/etc" "$home/logs" "$home/db/tmp" "$home/db/host_db" "$home/db/vidodeza_db/start_db"
  cp "$top/testdata/demo/stoplist" "$home/etc/stoplist"
  cp "$top/testdata/demo/options.cf" "$home/etc/options.cf"
  i=1
  while [ "$i" -le "$sites" ]; do
    gen="$work/gen-$i.raw"
    "$bin/bench_pagesift_site" "$gen" "$pages" "$top/testdata/site" "$i" >/dev/null
    # Each site gets its own host name and address in the site header.
    end=$(grep -a -n -m 1 '^@header_end' "$gen" | cut -d: -f1)
    { head -n "$end" "$gen" |
        sed -e "s/^primary_hostname .*/primary_hostname www.site$i.bench.example/" \
            -e "s/^primary_ipaddr .*/primary_ipaddr 198.51.100.$i/"
      tail -n "+$((end + 1))" "$gen"; } > "$home/site-$i.raw"
    rm -f "$gen"
    (cd "$home" && ZIND_USER=$user "$bin/pagesift" -i "site-$i.raw" -o "site-$i" >/dev/null 2>&1) || {
      echo "bench sitesearch: pagesift failed on site $i" >&2
      exit 1
    }
    build_index=""
    [ "$i" -eq "$sites" ] && build_index="-b"
    (cd "$home" && ZIND_USER=$user "$bin/siteload" -M "$home/db" -r $build_index site-"$i"_*.update >/dev/null) || {
      echo "bench sitesearch: siteload failed on site $i" >&2
      exit 1
    }
    i=$((i + 1))
  done
  touch "$home/ready"
fi
loaded=$(ls "$home/db/vidodeza_db" | grep -c '\.excerpt$')
stored=$(du -k -c "$home"/db/vidodeza_db/*:80 | tail -n 1 | cut -f1)
echo "sitesearch_sites $loaded sites"
echo "sitesearch_stored_site_files $((stored / 1024)) MB"

# Runs one query $runs times; prints the median wall time in ms, the largest peak RSS in KiB
# and the median CPU time (user + system) in ms: on a shared machine the wall time also
# measures the neighbours.
measure() {
  : > "$work/times"
  : > "$work/cpu"
  rss=0
  n=0
  while [ "$n" -lt "$runs" ]; do
    out=$(ZIND_USER=$user "$bin/bench_pagesift_run" "$home" "$bin/sitesearch" -M "$home/db" "$@")
    st=$(echo "$out" | cut -d' ' -f3)
    if [ "$st" != 0 ]; then
      echo "bench sitesearch: sitesearch $* exited with $st" >&2
      exit 1
    fi
    echo "$out" | cut -d' ' -f1 >> "$work/times"
    echo "$out" | cut -d' ' -f4 >> "$work/cpu"
    m=$(echo "$out" | cut -d' ' -f2)
    [ "$m" -gt "$rss" ] && rss=$m
    n=$((n + 1))
  done
  med='{ t[NR] = $1 } END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%.2f", m * 1000 }'
  echo "$(sort -g "$work/times" | awk "$med") $rss $(sort -g "$work/cpu" | awk "$med")"
}

# How many pages each query finds, for the record.
hits() { ZIND_USER=$user "$bin/sitesearch" -M "$home/db" --json -n 1000000 "$@" | wc -l; }
echo "sitesearch_pages $(ZIND_USER=$user "$bin/sitesearch" -M "$home/db" --json -n 1000000 -s -o e a i o u | wc -l) pages"
echo "sitesearch_exact_hits $(hits harbour) pages"
echo "sitesearch_substring_hits $(hits -s tide) pages"

out=$(ZIND_USER=$user "$bin/bench_pagesift_run" "$home" "$bin/sitesearch" -M "$home/db" --index)
echo "sitesearch_index_rewrite $(echo "$out" | awk '{ printf "%.2f", $1 }') s"
echo "sitesearch_index_rewrite_peak_rss $(($(echo "$out" | cut -d' ' -f2) / 1024)) MB"

exact=$(measure harbour)
sub=$(measure -s tide)
rss_e=$(echo "$exact" | cut -d' ' -f2)
rss_s=$(echo "$sub" | cut -d' ' -f2)
rss=$rss_e
[ "$rss_s" -gt "$rss" ] && rss=$rss_s
echo "sitesearch_exact_median $(echo "$exact" | cut -d' ' -f1) ms"
echo "sitesearch_exact_cpu_median $(echo "$exact" | cut -d' ' -f3) ms"
echo "sitesearch_substring_median $(echo "$sub" | cut -d' ' -f1) ms"
echo "sitesearch_substring_cpu_median $(echo "$sub" | cut -d' ' -f3) ms"
echo "sitesearch_peak_rss $((rss / 1024)) MB"

# The search's own time on one open database (no process start, no HTTP): the first search
# (mapping what it reads) and the average of the next thousand, the same query again.
loop() {
  first=$(ZIND_USER=$user "$bin/bench_search_loop" "$home/db" 1 "$@" | cut -d' ' -f1)
  again=$(ZIND_USER=$user "$bin/bench_search_loop" "$home/db" 1000 "$@" | cut -d' ' -f1)
  echo "$first $again"
}
l=$(loop harbour)
echo "sitesearch_exact_in_process_first $(echo "$l" | cut -d' ' -f1) us"
echo "sitesearch_exact_in_process_again $(echo "$l" | cut -d' ' -f2) us"
l=$(loop -s tide)
echo "sitesearch_substring_in_process_first $(echo "$l" | cut -d' ' -f1) us"
echo "sitesearch_substring_in_process_again $(echo "$l" | cut -d' ' -f2) us"

mkdir -p "$work/aside"
mv "$home/db/vidodeza_db/Keywords" "$work/aside/"
runs=5
scan=$(measure harbour)
mv "$work/aside/Keywords" "$home/db/vidodeza_db/"
echo "sitesearch_exact_scanning_median $(echo "$scan" | cut -d' ' -f1) ms"
echo "sitesearch_exact_scanning_peak_rss $(($(echo "$scan" | cut -d' ' -f2) / 1024)) MB"

sh "$top/bench/sitesearch/serve.sh" "$build" "$home"
