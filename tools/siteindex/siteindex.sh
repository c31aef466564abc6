#!/bin/sh
# siteindex: web archives (or a directory of raw site files) into the searchable web-index
# database in one command: warcraw makes raw site files, pagesift parses them in parallel (on
# this machine, or on others over ssh with -S), and siteload loads the results one after the
# other on this machine. Runs in the suite's home like the other programs (ZIND_USER).
#
#   siteindex [-M DIR] [-j JOBS] [-S LOGIN[,LOGIN...]] [-w WORK_DIR] [-k] FILE.warc[.gz]... | RAW_DIR
#
# The work directory (default MASTER/siteindex) is a queue that survives a killed run:
#   convert/   warcraw's output while it runs; a leftover is an unfinished conversion and
#              is thrown away (its archives were not recorded, so they are converted again)
#   raw/       raw site files waiting for the parse; raw/.inputs names the inputs they came
#              from until those are recorded in MASTER/siteindex.done
#   results/   parse results waiting for the load (siteload -r takes each away once loaded)
#   failed/    raw files that pagesift failed on, results that siteload refused
#   kept/      with -k, a copy of every raw file parsed
#   *.log, parse.joblog   what the programs reported
# A new run first finishes what an earlier one left in raw/ and results/, then converts the
# inputs that MASTER/siteindex.done does not name (size, modification time and absolute path),
# so running again on the same archives loads nothing twice. The parse of a site depends on
# the database it is weighed against; parsing every site before loading any (in name order)
# makes a resumed run load what one uninterrupted run loads.
#
# Exit status: 0 when everything was converted, parsed and loaded; 1 when anything failed
# (the failed sites' files are kept in WORK_DIR/failed); 2 for a bad call.
set -eu

prog=siteindex
usage() {
  cat <<'EOF'
usage: siteindex [-M master_db_dir] [-j JOBS] [-S LOGIN[,LOGIN...]] [-w WORK_DIR] [-k]
                 FILE.warc[.gz]... | RAW_DIR
  web archives (or the raw site files of RAW_DIR) into the searchable web-index database:
  warcraw, pagesift on every core, then siteload; archives indexed before are skipped
  -M dir       master database directory (default HOME/db)
  -j JOBS      parallel pagesift processes (default: one per core; per machine with -S)
  -S LOGINS    parse on these machines over ssh (GNU parallel's --sshlogin: [N/][user@]host,
               ":" for this machine); each needs the programs and a home laid out by siteinit
  -w dir       work directory (default MASTER/siteindex)
  -k           keep a copy of every raw site file parsed in WORK_DIR/kept
exit status: 0 done, 1 something failed (see WORK_DIR/failed), 2 bad call
EOF
}
say() { echo "$prog: $*"; }
complain() { echo "$prog: $*" >&2; }
bad_call() {
  [ $# -gt 0 ] && complain "$*"
  usage >&2
  exit 2
}

[ $# -eq 1 ] && [ "$1" = "--help" ] && { usage; exit 0; }
[ $# -eq 0 ] && bad_call

bin=$(cd "$(dirname "$0")" && pwd)
master=""
jobs=""
logins=""
work=""
keep=0
while getopts ":M:j:S:w:k" opt; do
  case "$opt" in
    M) master=$OPTARG ;;
    j) jobs=$OPTARG ;;
    S) logins=$OPTARG ;;
    w) work=$OPTARG ;;
    k) keep=1 ;;
    :) bad_call "option -$OPTARG needs a value" ;;
    *) bad_call "unknown option -$OPTARG" ;;
  esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || bad_call "no archives and no raw directory"
case "$jobs" in
  "") ;;
  *[!0-9]* | 0) bad_call "-j needs a number of jobs, not $jobs" ;;
esac

# The inputs: one directory of raw site files, or archive files.
raw_input=""
if [ $# -eq 1 ] && [ -d "$1" ]; then
  raw_input=$(cd "$1" && pwd)
else
  for f in "$@"; do
    [ -f "$f" ] && [ -r "$f" ] || bad_call "no readable archive $f"
  done
fi

for tool in warcraw pagesift siteload; do
  [ -x "$bin/$tool" ] || { complain "no $tool in $bin"; exit 1; }
done
command -v parallel >/dev/null 2>&1 || { complain "GNU parallel is missing (Debian package parallel)"; exit 1; }

# The home, as the programs find it: the home directory of the account ZIND_USER names
# (default zindle), else the directory we run in.
home=$(getent passwd "${ZIND_USER-zindle}" 2>/dev/null | cut -d: -f6) || true
home=${home:-.}
[ -n "$master" ] || master="$home/db"
if ! [ -d "$master" ] || ! master=$(cd "$master" && pwd); then
  complain "can't access directory $master"
  complain "no home here? lay one out with: siteinit DIR"
  exit 1
fi
[ -n "$work" ] || work="$master/siteindex"
if ! [ -d "$work" ]; then
  mkdir -p "$work" || { complain "can't make directory $work"; exit 1; }
  say "made directory $work"
fi
work=$(cd "$work" && pwd)
done_list="$master/siteindex.done"

# One run at a time per work directory; the lock goes with the process that holds it.
exec 9>"$work/lock"
if ! flock -n 9; then
  complain "another siteindex is running in $work"
  exit 1
fi

started=$(date +%s)
failures=0
archives=0 skipped=0 records=0 pages=0 parsed=0 parse_failed=0 loaded=0 load_failed=0
bar=""
[ -t 2 ] && bar="--bar"
ssh_command=${PARALLEL_SSH:-ssh}

# The identity of an input file: size, modification time, absolute path.
identity() {
  (cd "$(dirname "$1")" && stat -c "%s %Y $(pwd)/%n" "$(basename "$1")")
}

# Records the identities in FILE in the done list (replaced whole, by rename).
record_done() {
  [ -s "$1" ] || return 0
  touch "$done_list"
  sort -u "$done_list" "$1" >"$done_list.new"
  mv -f "$done_list.new" "$done_list"
}

# What a killed run left: an unfinished conversion, work names of pagesift's results, raw
# files whose results were published before pagesift could remove them, inputs not recorded.
recover() {
  rm -rf "$work/convert"
  mkdir -p "$work/results"
  find "$work/results" -maxdepth 1 -type f \( -name '*.update_t' -o -name '*.excerpt_t' \) -exec rm -f {} +
  if [ -d "$work/raw" ]; then
    if [ -f "$work/raw/.inputs" ]; then
      record_done "$work/raw/.inputs"
      rm -f "$work/raw/.inputs"
    fi
    drop_parsed_raw
  fi
}

# Raw files whose parse results are in results/: parsed already (on another machine, or
# pagesift was stopped between publishing and removing its input).
drop_parsed_raw() {
  for raw in "$work/raw"/*.raw; do
    [ -f "$raw" ] || continue
    name=$(basename "$raw" .raw)
    for u in "$work/results/${name}"_*.update; do
      if [ -f "$u" ]; then rm -f "$raw"; break; fi
    done
  done
}

count_files() { find "$1" -maxdepth 1 -type f -name "$2" 2>/dev/null | wc -l; }

# Pages of a result: the excerpt file is the site header and then one 640-byte record per
# page entry.
count_pages() {
  for e in "$work/results"/*.excerpt; do
    [ -f "$e" ] || continue
    size=$(wc -c <"$e")
    header=$(sed '/^@header_end/q' "$e" | wc -c)
    pages=$((pages + (size - header) / 640))
  done
}

# Jobs of a joblog whose exit value (column 7) and signal (column 8) are both 0.
succeeded() { awk -F '\t' 'NR > 1 && $7 == 0 && $8 == 0 { n++ } END { print n + 0 }' "$1"; }

# The read-only parts of the web-index database that pagesift reads, copied to every
# machine's home: the stored sites and excerpts, the string index and the start database.
copy_database() {
  old_ifs=$IFS
  IFS=,
  set -- $logins
  IFS=$old_ifs
  # vidodeza_db is a link to the database's current generation: copy that generation, held
  # with a shared lock as every reader holds it, so a load finishing meanwhile neither mixes
  # two generations into the copy nor removes the one being copied.
  generation=$(cd "$master/vidodeza_db" 2>/dev/null && pwd -P) || generation="$master/vidodeza_db"
  for login in "$@"; do
    host=${login#*/}
    [ "$host" = ":" ] && continue
    say "copying the web-index database to $host"
    if ! flock -s "$generation" rsync -a --delete --exclude siteload.lock --exclude '*.siteload-*' \
        -e "$ssh_command" "$generation/" "$host:db/vidodeza_db/"; then
      complain "can't copy the web-index database to $host"
      return 1
    fi
  done
}

# Parses every raw file of raw/ into results/.
parse() {
  list="$work/parse.list"
  (cd "$work" && find raw -maxdepth 1 -type f -name '*.raw' | sort) >"$list"
  total=$(wc -l <"$list")
  [ "$total" -gt 0 ] || return 0
  if [ "$keep" -eq 1 ]; then
    mkdir -p "$work/kept"
    while IFS= read -r f; do cp -p "$work/$f" "$work/kept/"; done <"$list"
  fi
  rm -f "$work/parse.joblog"
  if [ -z "$logins" ]; then
    say "parsing $total sites with ${jobs:-$(nproc 2>/dev/null || echo 1)} jobs"
    # pagesift runs where we were started: with no account named by ZIND_USER, that is the
    # home whose stop list and options file it reads.
    sed "s|^|$work/|" "$list" >"$list.abs"
    parallel --will-cite $bar -q -j "${jobs:-100%}" --joblog "$work/parse.joblog" \
      "$bin/pagesift" -i {} -o "$work/results/{/.}" -M "$master" -L "$work/pagesift.log" :::: "$list.abs" || true
    rm -f "$list.abs"
  else
    if ! copy_database; then
      failures=1
      return 0
    fi
    say "parsing $total sites on $logins"
    # On a machine the job runs in a directory of its own below the login's home, which is
    # the suite's home there. The raw file goes out with the job; pagesift's results take the
    # names NAME_0 that come back, with its log.
    remote="mkdir -p results && p=$bin/pagesift && { [ -x \$p ] || p=pagesift; } && \
ZIND_USER=\$(id -un) \$p -i {} -o results/{/.} -L results/{/.}.log; s=\$?; \
for f in results/{/.}_*.update results/{/.}_*.excerpt; do \
t=results/{/.}_0.\${f##*.}; [ ! -f \$f ] || [ \$f = \$t ] || mv \$f \$t; done; exit \$s"
    (cd "$work" && parallel --will-cite $bar ${jobs:+-j "$jobs"} --joblog parse.joblog \
      --sshlogin "$logins" --ssh "$ssh_command" --workdir ... --transferfile {} \
      --return 'results/{/.}_0.update' --return 'results/{/.}_0.excerpt' --return 'results/{/.}.log' \
      --cleanup "$remote" :::: "$list" 2>>"$work/transfer.log") || true
    for l in "$work/results"/*.log; do
      [ -f "$l" ] || continue
      cat "$l" >>"$work/pagesift.log"
      rm -f "$l"
    done
    drop_parsed_raw
  fi
  ok=$(succeeded "$work/parse.joblog")
  left=$(count_files "$work/raw" '*.raw')
  # A site counts as parsed when pagesift succeeded and its raw file is gone.
  parsed=$((parsed + total - left))
  if [ "$left" -gt 0 ]; then
    parse_failed=$((parse_failed + left))
    failures=1
    mkdir -p "$work/failed"
    mv -f "$work/raw"/*.raw "$work/failed/"
    complain "$left sites failed to parse (pagesift exit status 0 for $ok of $total);" \
      "their raw files are in $work/failed, the reports in $work/pagesift.log"
  fi
  rm -f "$list"
}

# Whether an update file says that the parse of its site failed (siteload then loads
# nothing and leaves the file).
parse_failed_result() { sed '/^@header_end/q' "$1" | grep -q '^update_status fail'; }

# Loads every result of results/ into the database, in name order, one writer at a time.
load() {
  list="$work/load.list"
  find "$work/results" -maxdepth 1 -type f -name '*.update' | sort >"$list"
  total=$(wc -l <"$list")
  [ "$total" -gt 0 ] || { rm -f "$list"; return 0; }
  count_pages
  say "loading $total results"
  # One batch: one commit, in name order, as loading them one after the other leaves it.
  "$bin/siteload" -M "$master" -r -f - <"$list" >>"$work/load.log" 2>&1 || true
  left=0
  while IFS= read -r u; do
    [ -f "$u" ] || continue
    e=${u%.update}.excerpt
    if parse_failed_result "$u"; then
      rm -f "$u" "$e"
      continue
    fi
    mkdir -p "$work/failed"
    mv -f "$u" "$work/failed/"
    [ -f "$e" ] && mv -f "$e" "$work/failed/"
    left=$((left + 1))
  done <"$list"
  loaded=$((loaded + total - left))
  if [ "$left" -gt 0 ]; then
    load_failed=$((load_failed + left))
    failures=1
    complain "$left results failed to load; they are in $work/failed, siteload's reports in $work/load.log"
  fi
  rm -f "$list"
}

# Converts the inputs not indexed before into raw/.
convert() {
  mkdir -p "$work/convert"
  : >"$work/convert/.inputs"
  if [ -n "$raw_input" ]; then
    for f in "$raw_input"/*.raw; do
      [ -f "$f" ] || continue
      id=$(identity "$f")
      if grep -qxF "$id" "$done_list" 2>/dev/null; then skipped=$((skipped + 1)); continue; fi
      ln "$f" "$work/convert/" 2>/dev/null || cp -p "$f" "$work/convert/"
      echo "$id" >>"$work/convert/.inputs"
      archives=$((archives + 1))
    done
    say "$archives raw site files to index"
  else
    set --
    for f in $inputs_quoted; do
      f=$(printf '%s' "$f" | base64 -d)
      id=$(identity "$f")
      if grep -qxF "$id" "$done_list" 2>/dev/null; then skipped=$((skipped + 1)); continue; fi
      echo "$id" >>"$work/convert/.inputs"
      set -- "$@" "$f"
    done
    archives=$#
    if [ "$archives" -gt 0 ]; then
      say "converting $archives archives with warcraw"
      status=0
      "$bin/warcraw" -M "$master" "$work/convert" "$@" >"$work/warcraw.out" 2>"$work/warcraw.log" || status=$?
      records=$(awk '$1 == "records" && $2 == "read" { print $3 }' "$work/warcraw.out")
      sites=$(awk '$1 == "sites" && $2 == "written" { print $3 }' "$work/warcraw.out")
      say "records ${records:=0}, sites ${sites:-0}; warcraw's summary in $work/warcraw.out"
      if [ "$status" -ne 0 ]; then
        failures=1
        # The sites read are still parsed, but the archives are left for another run.
        : >"$work/convert/.inputs"
        complain "warcraw failed (exit status $status): see $work/warcraw.log; the archives are not recorded as indexed"
      fi
    fi
  fi
  [ "$skipped" -eq 0 ] || say "skipped $skipped inputs indexed before (listed in $done_list)"
  rm -rf "$work/raw"
  mv "$work/convert" "$work/raw"
  record_done "$work/raw/.inputs"
  rm -f "$work/raw/.inputs"
}

# The archive names, kept safe from blanks for the loop in convert().
inputs_quoted=""
if [ -z "$raw_input" ]; then
  for f in "$@"; do inputs_quoted="$inputs_quoted $(printf '%s' "$f" | base64 -w 0)"; done
fi

recover
pending_raw=$(count_files "$work/raw" '*.raw')
pending_results=$(count_files "$work/results" '*.update')
if [ $((pending_raw + pending_results)) -gt 0 ]; then
  say "finishing an earlier run: $pending_raw raw files and $pending_results results in $work"
  parse
  load
fi
convert
parse
load
rmdir "$work/raw" "$work/results" 2>/dev/null || true

elapsed=$(($(date +%s) - started))
[ -n "$raw_input" ] && what="raw files" || what="archives"
say "$what $archives (skipped $skipped), records $records, pages $pages," \
  "sites parsed $parsed, failed $parse_failed, loaded $loaded, load failed $load_failed, ${elapsed} s"
exit "$failures"
