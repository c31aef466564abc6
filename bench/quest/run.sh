#!/bin/sh
# Keyword searches by sitesearch and by quest (Xapian's command line search, Debian's
# xapian-tools) on the same generated pages, one process per query, on SITES sites of PAGES
# pages and then on four times as many sites.
#
#   pages:   bench/common/make_site.sh, the pipeline bench's generator (about 2,500 words a
#            page from a 20,000-word vocabulary)
#   suite:   siteinit HOME; siteraw per site into RAW_DIR; siteindex -M HOME/db RAW_DIR
#   Xapian:  omindex -p --db DB --url http://HOST/ DIR per site, into one database
#   queries: "kalovogal" and "kalovogal bramivogal" (words 20 and 50 of the vocabulary, each
#            once in it; the first on nearly every page of every site, both on about 9 in 10)
#            sitesearch -M HOME/db WORD...       (AND of the words, 10 results)
#            quest -d DB -o and -s none -m 10 'WORD...'
#
# omindex lower-cases every word and indexes it as it is (with its positions) and also its
# English stem under the prefix Z ("kalovogal" as Zkalovog); quest stems the words of a
# query by default and then looks for the Z terms. -s none makes quest look for the words as
# they are, lower case, which is what sitesearch looks for (whole words, case ignored), so
# both sides search the same terms and the hit counts printed ("name value pages") compare.
# A page keeps at most 500 keywords in the suite, heaviest first, so a word that a page holds
# only once may be left out of that page's keywords: rarer words (word 100, "kasavo", is on
# 7 pages in 10) find half as many pages by sitesearch as by quest. These two are on most
# pages often enough to find nearly the same pages on both sides (the suite also counts each
# site's "/" besides its "/index.html").
#
# Each query runs RUNS times per program, the programs taking turns query by query
# (sitesearch, quest, sitesearch, ...), each run timed by bench_pagesift_run with its output
# discarded. Prints "name value unit" lines: the median wall and CPU time in ms of each
# program per query and size, and each program's growth from SITES to 4 x SITES sites (larger
# median / smaller median, of the wall and of the CPU times: on a shared machine the wall time
# also measures the neighbours). Targets (reported, not enforced): sitesearch's medians no more
# than quest's; sitesearch's growth at most 1.10, as the keyword index of the whole database
# keeps a query's cost from growing with the number of sites.
#
#   sh bench/quest/run.sh BUILD_DIR [SITES] [PAGES] [RUNS]
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build-bench}
case "$build" in /*) ;; *) build="$top/$build" ;; esac
sites=${2:-12}
pages=${3:-60}
runs=${4:-50}
bin="$build/bin"
for p in omindex quest; do
  if ! command -v "$p" >/dev/null 2>&1; then
    echo "bench quest: $p is missing (sh scripts/install-deps.sh bench)" >&2
    exit 1
  fi
done
for p in siteinit siteraw siteindex sitesearch bench_pagesift_run; do
  if [ ! -x "$bin/$p" ]; then
    echo "bench quest: $bin/$p is missing (build with -DPAGESIFT_BENCH=ON; sh scripts/install-deps.sh bench)" >&2
    exit 1
  fi
done
# bench_pagesift_run starts a program by its path.
quest=$(command -v quest)
work=$(mktemp -d "${TMPDIR:-/tmp}/pagesift-quest.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Interrupted, the shell still removes the work directory on its way out.
trap 'exit 1' HUP INT PIPE TERM
user="quest-bench-no-such-user"
single="kalovogal"
pair="kalovogal bramivogal"

. "$top/bench/common/make_site.sh"

# Both indexes of N sites: the suite's in $work/home-N, Xapian's in $work/xapian-N.
make_indexes() {
  n=$1
  pagesdir="$work/pages"
  home="$work/home-$n"
  rm -rf "$pagesdir" "$work/raw"
  i=1
  while [ "$i" -le "$n" ]; do
    make_site "$i" "$pagesdir/site$i" "$pages"
    i=$((i + 1))
  done
  "$bin/siteinit" "$home" > /dev/null
  make_raw_sites "$bin/siteraw" "$n" "$pagesdir" "$work/raw" quest
  (cd "$home" && ZIND_USER=$user "$bin/siteindex" -M "$home/db" "$work/raw" > "$work/siteindex.out" 2>&1) || {
    echo "bench quest: siteindex failed:" >&2
    tail -n 20 "$work/siteindex.out" >&2
    exit 1
  }
  i=1
  while [ "$i" -le "$n" ]; do
    omindex -p --db "$work/xapian-$n" --url "http://www.site$i.bench.example/" "$pagesdir/site$i" > /dev/null 2>&1 || {
      echo "bench quest: omindex failed on site $i" >&2
      exit 1
    }
    i=$((i + 1))
  done
  rm -rf "$pagesdir" "$work/raw"
}

# Prints how many pages each side finds for the query NAME (the words follow), and stops
# the bench when either finds none.
check_hits() {
  n=$1
  name=$2
  shift 2
  ours=$(cd "$work/home-$n" && { ZIND_USER=$user "$bin/sitesearch" -M "$work/home-$n/db" --json -n 9999999 "$@" |
    grep -c '^{' || true; })
  theirs=$("$quest" -d "$work/xapian-$n" -o and -s none -m 1000000 "$*" | grep -c '^url=' || true)
  echo "quest_sites_${n}_${name}_sitesearch_hits $ours pages"
  echo "quest_sites_${n}_${name}_quest_hits $theirs pages"
  if [ "$ours" -eq 0 ] || [ "$theirs" -eq 0 ]; then
    echo "bench quest: \"$*\" finds no pages on $n sites" >&2
    exit 1
  fi
}

# Adds one timed run of a program to the files $work/PROG-wall and $work/PROG-cpu.
timed() {
  prog=$1
  shift
  out=$(ZIND_USER=$user "$bin/bench_pagesift_run" "$work/home-$n" "$@")
  st=$(echo "$out" | cut -d' ' -f3)
  if [ "$st" != 0 ]; then
    echo "bench quest: $* exited with $st" >&2
    exit 1
  fi
  echo "$out" | cut -d' ' -f1 >> "$work/$prog-wall"
  echo "$out" | cut -d' ' -f4 >> "$work/$prog-cpu"
}

# The median in ms of a file of times in seconds.
median_ms() {
  sort -g "$1" | awk '{ t[NR] = $1 } END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%.2f", m * 1000 }'
}

# Times the query NAME (the words follow) on N sites, RUNS runs of each program taking turns;
# prints the medians and keeps them in $work/median-N-NAME-PROG (wall) and
# $work/cpu-median-N-NAME-PROG.
measure() {
  n=$1
  name=$2
  shift 2
  for prog in sitesearch quest; do : > "$work/$prog-wall"; : > "$work/$prog-cpu"; done
  r=0
  while [ "$r" -lt "$runs" ]; do
    timed sitesearch "$bin/sitesearch" -M "$work/home-$n/db" "$@"
    timed quest "$quest" -d "$work/xapian-$n" -o and -s none -m 10 "$*"
    r=$((r + 1))
  done
  for prog in sitesearch quest; do
    median_ms "$work/$prog-wall" > "$work/median-$n-$name-$prog"
    median_ms "$work/$prog-cpu" > "$work/cpu-median-$n-$name-$prog"
    echo "quest_sites_${n}_${name}_${prog}_median $(cat "$work/median-$n-$name-$prog") ms"
    echo "quest_sites_${n}_${name}_${prog}_cpu_median $(cat "$work/cpu-median-$n-$name-$prog") ms"
  done
}

run_size() {
  n=$1
  make_indexes "$n"
  echo "quest_sites_${n}_pages $((n * pages)) pages"
  # shellcheck disable=SC2086 # the words of $pair are the query's words
  check_hits "$n" single $single
  # shellcheck disable=SC2086
  check_hits "$n" two_words $pair
  # shellcheck disable=SC2086
  measure "$n" single $single
  # shellcheck disable=SC2086
  measure "$n" two_words $pair
}

# growth KIND NAME PROG: the larger size's median over the smaller's, KIND "median" (wall)
# or "cpu-median".
growth() {
  awk -v a="$(cat "$work/$1-$sites-$2-$3")" -v b="$(cat "$work/$1-$((sites * 4))-$2-$3")" \
    'BEGIN { printf "%.2f", (a > 0) ? b / a : 0 }'
}

echo "quest_load_average $(cut -d' ' -f1-3 /proc/loadavg)"
run_size "$sites"
rm -rf "$work/home-$sites" "$work/xapian-$sites"
run_size $((sites * 4))
for name in single two_words; do
  echo "sitesearch_${name}_growth_4x $(growth median "$name" sitesearch) ratio (target 1.10)"
  echo "sitesearch_${name}_cpu_growth_4x $(growth cpu-median "$name" sitesearch) ratio"
  echo "quest_${name}_growth_4x $(growth median "$name" quest) ratio"
  echo "quest_${name}_cpu_growth_4x $(growth cpu-median "$name" quest) ratio"
done
echo "quest_load_average_after $(cut -d' ' -f1-3 /proc/loadavg)"
