#!/bin/sh
# Parses a directory of raw site files on all cores, one pagesift process per site, then
# loads the results into the web-index database in one batch with siteload (when the build
# has it: one commit for all of them), and prints how many sites were parsed, failed and loaded.
#
#   parse-batch [-j JOBS] [-b BIN_DIR] [-M master_db_dir] [-k] [-n] RAW_DIR OUT_DIR
#
#   -j JOBS   parallel pagesift processes (default: one per core)
#   -b DIR    where pagesift and siteload are (default: the directory of this program)
#   -M DIR    master database directory, given to pagesift and siteload
#   -k        keep the raw files: parse copies of them (pagesift removes its input when
#             it succeeds, so by default RAW_DIR keeps only the files that failed)
#   -n        parse only, load nothing
#
# Every RAW_DIR/NAME.raw gives OUT_DIR/NAME_M.update and OUT_DIR/NAME_M.excerpt; the
# reports of every run go to OUT_DIR/pagesift.log, the exit status of every job to
# OUT_DIR/parse.joblog, siteload's messages to OUT_DIR/siteload.log. A site counts as
# parsed when pagesift
# exits with 0 (an update file that says the parse failed is a result too: siteload takes
# it and loads nothing). Runs in the suite's home like pagesift itself (ZIND_USER).
# Exit status 0 when every site was parsed (and loaded), 1 otherwise, 2 for a bad call.
# --help (or -h) prints the synopsis on standard output; a bad call prints it on standard
# error.
set -eu

usage() {
  cat <<'EOF'
usage: parse-batch [-j JOBS] [-b BIN_DIR] [-M master_db_dir] [-k] [-n] RAW_DIR OUT_DIR
  parses every RAW_DIR/*.raw with pagesift, many at a time, into OUT_DIR, then loads the
  results into the web-index database with siteload, in one batch
  -j JOBS   parallel pagesift processes (default: one per core)
  -b DIR    where pagesift and siteload are (default: the directory of parse-batch)
  -M DIR    master database directory, given to pagesift and siteload
  -k        parse copies of the raw files (pagesift removes its input when it succeeds)
  -n        parse only, load nothing
exit status: 0 every site parsed (and loaded), 1 a site failed, 2 usage error
EOF
}

if [ $# -eq 1 ] && [ "$1" = --help ]; then
  usage
  exit 0
fi

jobs=$(nproc 2>/dev/null || echo 1)
bin=$(cd "$(dirname "$0")" && pwd)
master=""
keep=0
load=1
while getopts ":j:b:M:knh" opt; do
  case "$opt" in
    j) jobs=$OPTARG ;;
    b) bin=$OPTARG ;;
    M) master=$OPTARG ;;
    k) keep=1 ;;
    n) load=0 ;;
    h) usage; exit 0 ;;
    :) echo "parse-batch: option -$OPTARG needs a value" >&2; usage >&2; exit 2 ;;
    *) echo "parse-batch: unknown option -$OPTARG" >&2; usage >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -ne 2 ]; then
  usage >&2
  exit 2
fi
raw_dir=$1
out=$2
command -v parallel >/dev/null 2>&1 || { echo "parse-batch: GNU parallel is missing (Debian package parallel)" >&2; exit 1; }
[ -x "$bin/pagesift" ] || { echo "parse-batch: no pagesift in $bin" >&2; exit 1; }
[ -d "$raw_dir" ] || { echo "parse-batch: no directory $raw_dir" >&2; exit 1; }
if ! [ -d "$out" ]; then
  mkdir -p "$out" || { echo "parse-batch: can't make directory $out" >&2; exit 1; }
  echo "parse-batch: made directory $out"
fi
out=$(cd "$out" && pwd)
log="$out/pagesift.log"

inputs="$out/.inputs"
list="$out/.raw-files"
find "$raw_dir" -maxdepth 1 -type f -name '*.raw' | sort >"$list"
if [ "$keep" -eq 1 ]; then
  rm -rf "$inputs"
  mkdir -p "$inputs"
  while IFS= read -r f; do cp "$f" "$inputs/"; done <"$list"
  find "$inputs" -maxdepth 1 -type f -name '*.raw' | sort >"$list"
fi
total=$(wc -l <"$list")
# A progress bar where someone watches.
bar=""
[ -t 2 ] && bar="--bar"

set -- -L "$log"
[ -n "$master" ] && set -- "$@" -M "$master"

echo "parse-batch: parsing $total sites on $jobs cores"
rm -f "$out/parse.joblog" "$out/siteload.log"
parallel --will-cite $bar -q -j "$jobs" --joblog "$out/parse.joblog" \
  "$bin/pagesift" -i {} -o "$out/{/.}" "$@" :::: "$list" || true

# Jobs whose exit value (column 7) and signal (column 8) are both 0.
succeeded() { awk -F '\t' 'NR > 1 && $7 == 0 && $8 == 0 { n++ } END { print n + 0 }' "$1"; }
parsed=$(succeeded "$out/parse.joblog")
failed=$((total - parsed))

loaded=0
load_failed=0
if [ "$load" -eq 1 ] && [ -x "$bin/siteload" ]; then
  find "$out" -maxdepth 1 -type f -name '*.update' | sort >"$list"
  updates=$(wc -l <"$list")
  if [ "$updates" -gt 0 ]; then
    echo "parse-batch: loading $updates results in one batch"
    set --
    [ -n "$master" ] && set -- -M "$master"
    # One siteload run, one commit; its last line counts the update files it took.
    "$bin/siteload" "$@" -f "$list" >"$out/siteload.log" 2>&1 || true
    loaded=$(sed -n 's/^siteload: \([0-9][0-9]*\) of [0-9][0-9]* update files taken.*/\1/p' "$out/siteload.log" | tail -n 1)
    loaded=${loaded:-0}
    load_failed=$((updates - loaded))
  fi
fi
rm -f "$list"
[ "$keep" -eq 1 ] && rm -rf "$inputs"

echo "parse-batch: sites parsed $parsed, failed $failed, loaded $loaded"
# pagesift's reports went to the log; a missing master directory gets the hint here.
if [ "$failed" -gt 0 ]; then
  home=$(getent passwd "${ZIND_USER-zindle}" 2>/dev/null | cut -d: -f6) || true
  [ -d "${master:-${home:-.}/db}" ] || echo "parse-batch: no home here? lay one out with: siteinit DIR" >&2
fi
[ "$failed" -eq 0 ] && [ "$load_failed" -eq 0 ]
