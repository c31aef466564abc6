#!/bin/sh
# pagesift end to end on two raw site files: generated pages, and real documentation pages
# (the HTML manual of a Debian package, installed here when missing). Each is parsed once
# with an empty web-index directory and once with stored sites (generated pages holding its
# words, parsed by pagesift and loaded by siteload), a built string index and the start
# database siteload made. Prints stable "name value unit" lines: pages per
# second and MB of page bytes per second of wall time (best of three runs), MB per second of
# CPU time (user + system, best of three; steadier on a shared machine), peak resident memory.
# The real pages are parsed once more with the options-file line PAGE TEXT visible
# (pagesift_real_visible_*); every other run reads all page text.
#
#   sh bench/pagesift/run.sh BUILD_DIR [PAGES] [SITES] [KEYS]
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/bench/common/best_run.sh"
build=${1:-build-bench}
case "$build" in /*) ;; *) build="$top/$build" ;; esac
pages=${2:-2000}
sites=${3:-12}
keys=${4:-1500000}
bin="$build/bin"
stridx="$bin/stridx"
work="$build/bench-pagesift"
user=pagesift-bench-no-such-user
runs=3
# The real pages: the Boost documentation, a few thousand pages of HTML (about 60 MB).
doc_package=libboost1.74-doc
doc_dir=/usr/share/doc/$doc_package

mkdir -p "$work"

# The options file of the installation $1: the demo's programs and PAGE TEXT $2.
set_page_text() {
  grep -iv '^[[:space:]]*page[[:space:]]' "$top/testdata/demo/options.cf" >"$1/etc/options.cf"
  echo "PAGE TEXT $2" >>"$1/etc/options.cf"
}

# An installation below $1; with a raw file as $2 its web-index directory is filled the way
# an installation fills it: $sites small sites whose pages hold that file's words (each word
# one to $sites of them) are made into raw site files, parsed by pagesift and loaded by
# siteload. Synthetic keys then bring the string index to $keys keys before it is built.
make_home() {
  rm -rf "$1"
  mkdir -p "$1/etc" "$1/logs" "$1/db/tmp" "$1/db/host_db" "$1/db/vidodeza_db/start_db"
  cp "$top/testdata/demo/stoplist" "$1/etc/stoplist"
  set_page_text "$1" all
  if [ -n "${2:-}" ]; then
    stored="$1/stored"
    "$bin/bench_pagesift_stored_pages" "$2" "$sites" "$stored" >/dev/null
    s=0
    while [ $s -lt "$sites" ]; do
      "$bin/siteraw" -o "$stored/site-$s.raw" -s "site$s.bench.example" \
        -a "10.0.$((s / 200)).$((s % 200 + 1))" "$stored/site-$s" >/dev/null
      (cd "$1" && ZIND_USER=$user "$bin/pagesift" -i "$stored/site-$s.raw" -o "$stored/site-$s") >/dev/null 2>&1 ||
        { echo "bench: pagesift failed on stored site $s" >&2; exit 1; }
      (cd "$1" && ZIND_USER=$user "$bin/siteload" "$stored/site-${s}"_*.update) >"$stored/siteload.log" 2>&1 ||
        { echo "bench: siteload failed on stored site $s" >&2; cat "$stored/siteload.log" >&2; exit 1; }
      s=$((s + 1))
    done
    # The strings file is a separator, then every key followed by one.
    loaded=$(($(wc -l < "$1/db/vidodeza_db/Stridx.Strings") - 1))
    awk -v from="$loaded" -v to="$keys" 'BEGIN {
      for (i = from; i < to; i++) printf "zq%xk%d\n", (i * 2654435761) % 1000003, i
    }' | "$stridx" append "$1/db/vidodeza_db" >/dev/null 2>&1
    "$stridx" build "$1/db/vidodeza_db" >/dev/null
    (cd "$1" && ZIND_USER=$user "$bin/siteload" --check) >/dev/null ||
      { echo "bench: the stored sites do not pass siteload --check" >&2; exit 1; }
    rm -rf "$stored"
  fi
}

# Runs pagesift $runs times on a copy of the raw file $2 inside the installation $1; prints
# the best time in seconds, the largest peak resident memory in KiB and the best CPU time.
measure() {
  best_reset
  i=0
  while [ $i -lt $runs ]; do
    cp "$2" "$1/input.raw"
    rm -f "$1"/out_*
    best_add pagesift "$(ZIND_USER=$user "$bin/bench_pagesift_run" "$1" "$bin/pagesift" -i "$1/input.raw" -o "$1/out")"
    i=$((i + 1))
  done
  echo "$best $rss $cpu"
}

# report NAME PAGES PAGE_BYTES SECONDS KIB CPU_SECONDS
report() {
  awk -v name="$1" -v pages="$2" -v bytes="$3" -v t="$4" -v rss="$5" -v c="$6" 'BEGIN {
    printf "pagesift_%s_pages_per_s %.0f pages/s\n", name, pages / t
    printf "pagesift_%s_page_mb_per_s %.1f MB/s\n", name, bytes / t / 1e6
    printf "pagesift_%s_page_mb_per_cpu_s %.1f MB/s\n", name, bytes / c / 1e6
    printf "pagesift_%s_peak_rss %.1f MB\n", name, rss / 1024
  }'
}

page_bytes_of() { awk '/^file_size /{s+=$2} END{print s}' "$1"; }
page_count_of() { grep -ac '^@sub_header_begin$' "$1"; }

# Both runs of one raw file: $1 is the prefix of the figures' names ("" or "real_"), $2 the
# raw file, $3 the name of its installation with stored sites; with $4 ("visible") each run is
# repeated with PAGE TEXT visible, its figures named ${1}visible_*.
bench_site() {
  n=$(page_count_of "$2")
  bytes=$(page_bytes_of "$2")
  echo "pagesift_${1}site_pages $n pages"
  awk -v name="$1" -v b="$bytes" 'BEGIN{printf "pagesift_%ssite_page_bytes %.1f MB\n", name, b / 1e6}'
  home="$work/home-empty"
  make_home "$home"
  report "${1}no_stored_sites" "$n" "$bytes" $(measure "$home" "$2")
  if [ -n "${4:-}" ]; then
    set_page_text "$home" visible
    report "${1}visible_no_stored_sites" "$n" "$bytes" $(measure "$home" "$2")
  fi
  home="$work/$3"
  if [ ! -e "$home/db/vidodeza_db/Stridx.Index" ]; then make_home "$home" "$2"; fi
  set_page_text "$home" all
  echo "pagesift_${1}stored_sites $sites sites"
  echo "pagesift_${1}string_index_keys $keys keys"
  report "${1}stored_sites" "$n" "$bytes" $(measure "$home" "$2")
  if [ -n "${4:-}" ]; then
    set_page_text "$home" visible
    report "${1}visible_stored_sites" "$n" "$bytes" $(measure "$home" "$2")
    set_page_text "$home" all
  fi
}

echo "pagesift_load $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min)"

# Generated pages.
raw="$work/site-$pages.raw"
[ -s "$raw" ] || "$bin/bench_pagesift_site" "$raw" "$pages" "$top/testdata/site" >/dev/null
bench_site "" "$raw" "home-stored-$sites-$keys"

# Real pages: every HTML file of the manual, at its path below the manual's directory.
real="$work/real-$doc_package.raw"
if [ ! -s "$real" ]; then
  if [ ! -d "$doc_dir" ]; then sh "$top/scripts/install-deps.sh" "$doc_package" >&2 || true; fi
  if [ -d "$doc_dir" ]; then
    corpus="$work/real-pages"
    rm -rf "$corpus"
    mkdir -p "$corpus"
    (cd "$doc_dir" && find . -name '*.html' -type f -exec cp --parents -t "$corpus" {} +)
    "$bin/siteraw" -o "$real" -s docs.bench.example -a 192.0.2.78 "$corpus" >/dev/null
    rm -rf "$corpus"
  fi
fi
if [ -s "$real" ]; then
  bench_site real_ "$real" "home-stored-real-$sites-$keys" visible
else
  echo "bench: $doc_package is not installed; the real pages are left out" >&2
fi
