#!/bin/sh
# siteload on a batch of many generated sites: SITES sites of PAGES pages with KW keyword
# records each (100 x 500 x 100: five million keyword records), words from a vocabulary of
# VOCAB, loaded in one siteload -f LIST run with SORT_MB of sort memory (-m) into a fresh home
# (siteinit), then the whole batch again with every 20th page of each site (5 %) changed.
#
#   sh bench/siteload/batch.sh BUILD_DIR [SITES] [PAGES] [KW] [VOCAB] [SORT_MB] [ROUNDS]
#
# Prints "name value unit" lines, then a table against the targets: at least 2,000,000 records
# a second on the first load, peak resident memory at most the sort memory + 32 MB, the reload
# at most half the first load's time, and the crash safety (the commit) at most 20 % of a load.
# The best wall time of ROUNDS rounds counts (the machine is shared; the worst only measures the
# neighbours).
#
# Where the time of the crash safety goes is read from one more round under strace, tracing
# only the calls that mark the steps (seccomp filtered, so the others run at full speed), with
# each call's time and the time it took:
#   links      beginning the new generation: hard links to every file of the current one
#   copies     the copies of the files changed in place (strings file, start database)
#   load syncs fsync and fdatasync calls while the sites load (stored files, host table,
#              start database), each call's own time
#   commit     from the commit's walk of the new generation to the exit: flushing every new
#              file, hashing the sums file, the switch of the link, the sweep of the old
#              generation
# One more round under strace -c -f -w gives the calls that take the time, and perf (when it
# is installed and allowed to sample) the functions.
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build-bench}
case "$build" in /*) ;; *) build="$top/$build" ;; esac
sites=${2:-100}
pages=${3:-500}
kw=${4:-100}
vocab=${5:-500000}
sort_mb=${6:-64}
rounds=${7:-2}
bin="$build/bin"
work=$(mktemp -d "${TMPDIR:-/tmp}/siteload_batch.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
export ZIND_USER=siteload-bench-no-such-user

echo "siteload_batch_load_average_before $(cut -d' ' -f1-3 /proc/loadavg | tr ' ' '/') jobs"

# The sites: the first version and the one with 5 % of the pages changed, and their lists.
gen_start=$(date +%s)
records=0
s=0
mkdir "$work/first" "$work/changed"
: > "$work/first.list"
: > "$work/changed.list"
while [ "$s" -lt "$sites" ]; do
  n=$("$bin/bench_siteload_gen" "$work/first/site$s" "$pages" "$kw" "$vocab" 0 "$s")
  "$bin/bench_siteload_gen" "$work/changed/site$s" "$pages" "$kw" "$vocab" 20 "$s" > /dev/null
  echo "$work/first/site$s.update" >> "$work/first.list"
  echo "$work/changed/site$s.update" >> "$work/changed.list"
  records=$((records + n))
  s=$((s + 1))
done
keyword_records=$((sites * pages * kw))
update_mb=$(du -sm "$work/first" | cut -f1)
echo "siteload_batch_sites $sites sites"
echo "siteload_batch_records $records records"
echo "siteload_batch_keyword_records $keyword_records records"
echo "siteload_batch_vocabulary $vocab words"
echo "siteload_batch_update_files_size $update_mb MB"
echo "siteload_batch_generate_time $(($(date +%s) - gen_start)) s"

home="$work/home"
fresh_home() {
  rm -rf "$home"
  "$bin/siteinit" "$home" > /dev/null
}

# One siteload run of LIST into the home, measured: "WALL KIB STATUS CPU".
load() {
  out=$("$bin/bench_siteload_run" "$bin/siteload" -M "$home/db" -m "$sort_mb" -f "$1")
  if [ "$(echo "$out" | cut -d' ' -f3)" != 0 ]; then
    echo "bench siteload batch: siteload -f $1 exited with $(echo "$out" | cut -d' ' -f3)" >&2
    "$bin/siteload" -M "$home/db" -m "$sort_mb" -f "$1" >&2 || true
    exit 1
  fi
  echo "$out"
}
field() { echo "$1" | cut -d' ' -f"$2"; }
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a + 0 < b + 0) ? a : b }'; }
max() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a + 0 > b + 0) ? a : b }'; }

t1=""; c1=""; m1=""; t2=""; c2=""; m2=""
i=0
while [ "$i" -lt "$rounds" ]; do
  fresh_home
  first=$(load "$work/first.list")
  again=$(load "$work/changed.list")
  t1=$(min "$(field "$first" 1)" "$t1"); c1=$(min "$(field "$first" 4)" "$c1"); m1=$(max "$(field "$first" 2)" "$m1")
  t2=$(min "$(field "$again" 1)" "$t2"); c2=$(min "$(field "$again" 4)" "$c2"); m2=$(max "$(field "$again" 2)" "$m2")
  i=$((i + 1))
done
"$bin/siteload" -M "$home/db" --check > /dev/null
db_mb=$(du -sm "$home/db/vidodeza_db/" | cut -f1)
echo "siteload_batch_sort_memory $sort_mb MB"
echo "siteload_batch_database_size $db_mb MB"
echo "siteload_batch_first_load_time $t1 s"
echo "siteload_batch_first_load_cpu_time $c1 s"
echo "siteload_batch_first_load_peak_rss $(awk -v m="$m1" 'BEGIN { printf "%.1f", m / 1024 }') MB"
echo "siteload_batch_reload_5pct_time $t2 s"
echo "siteload_batch_reload_5pct_cpu_time $c2 s"
echo "siteload_batch_reload_5pct_peak_rss $(awk -v m="$m2" 'BEGIN { printf "%.1f", m / 1024 }') MB"

# The steps of a load from its trace: "LINKS COPIES LOAD_SYNCS COMMIT FLUSH SUMS_SWITCH SWEEP
# WALL" in seconds. Lines are "PID TIME CALL(ARGS) = RESULT <SECONDS>".
steps() {
  awk '
    function took(line) { if (match(line, /<[0-9.]+>$/)) return substr(line, RSTART + 1, RLENGTH - 2) + 0; return 0 }
    { t = $2 + 0; if (first == "") first = t; last = t + took($0) }
    / mkdir\(/ && /vidodeza_db\.gen\/[0-9]+"/ && begin == "" { begin = t }
    # The last step of the beginning makes sure of start_db/ (the links made it already when
    # the current generation has one).
    / mkdir\(/ && /vidodeza_db\.gen\/[0-9]+\/start_db"/ && commit == "" { begun = t + took($0) }
    / openat\(/ && /siteload-copy"/ && /O_CREAT/ { copy_from = t }
    / rename\(/ && /siteload-copy"/ { copies += t + took($0) - copy_from }
    / openat\(/ && /O_NONBLOCK/ && /O_DIRECTORY/ && begun != "" && commit == "" {
      # The commit walks the new generation (opendir); nothing before it lists that directory.
      if (index($0, gen "\"")) commit = t
    }
    / mkdir\(/ && /vidodeza_db\.gen\/[0-9]+"/ && gen == "" { match($0, /"[^"]*"/); gen = substr($0, RSTART + 1, RLENGTH - 2) }
    / (fsync|fdatasync)\(/ && commit == "" { syncs += took($0) }
    / openat\(/ && /siteload\.sums\.siteload-/ { sums = t }
    / (rename|renameat2)\(/ && /link\.new"/ && /vidodeza_db"/ { switched = t + took($0) }
    END {
      if (commit == "" || begun == "" || sums == "" || switched == "") { print "incomplete"; exit }
      printf "%.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f\n", begun - begin, copies, syncs, last - commit,
        sums - commit, switched - sums, last - switched, last - first
    }' "$1"
}
traced() {
  strace -f -qq --seccomp-bpf -ttt -T -y -o "$1" \
    -e trace=mkdir,mkdirat,link,linkat,openat,rename,renameat,renameat2,symlink,symlinkat,fsync,fdatasync,exit_group \
    "$bin/siteload" -M "$home/db" -m "$sort_mb" -f "$2" > /dev/null 2> "$work/traced.err" || {
    cat "$work/traced.err" >&2
    exit 1
  }
}
have_strace=no
if command -v strace > /dev/null 2>&1; then have_strace=yes; fi
s1=""; s2=""
if [ "$have_strace" = yes ]; then
  fresh_home
  traced "$work/trace1" "$work/first.list"
  traced "$work/trace2" "$work/changed.list"
  s1=$(steps "$work/trace1")
  s2=$(steps "$work/trace2")
  for pair in "first_load:$s1" "reload_5pct:$s2"; do
    name=${pair%%:*}
    v=${pair#*:}
    if [ "$v" = incomplete ]; then
      echo "bench siteload batch: the trace of the $name does not show its steps" >&2
      continue
    fi
    # shellcheck disable=SC2086
    set -- $v
    echo "siteload_batch_${name}_traced_time $8 s"
    echo "siteload_batch_${name}_links_time $1 s"
    echo "siteload_batch_${name}_copies_time $2 s"
    echo "siteload_batch_${name}_load_syncs_time $3 s"
    echo "siteload_batch_${name}_commit_time $4 s"
    echo "siteload_batch_${name}_commit_flush_time $5 s"
    echo "siteload_batch_${name}_commit_sums_switch_time $6 s"
    echo "siteload_batch_${name}_commit_sweep_exit_time $7 s"
  done

  # The calls that take the time (wall time in each call), in a further round.
  fresh_home
  strace -c -f -w -o "$work/calls1" "$bin/siteload" -M "$home/db" -m "$sort_mb" -f "$work/first.list" > /dev/null 2> "$work/calls.err"
  strace -c -f -w -o "$work/calls2" "$bin/siteload" -M "$home/db" -m "$sort_mb" -f "$work/changed.list" > /dev/null 2> "$work/calls.err"
  for pair in "first_load:calls1" "reload_5pct:calls2"; do
    echo "== siteload batch ${pair%%:*}: system calls by wall time (strace -c -f -w, top 8)"
    awk 'NR > 2 && $1 !~ /^-/ && $NF != "total" { print }' "$work/${pair#*:}" | head -8
  done
fi

# Where the CPU time goes, when perf can sample here (a software clock: no counters needed).
if command -v perf > /dev/null 2>&1 &&
  perf record -q -e cpu-clock -o "$work/perf.probe" true > /dev/null 2>&1; then
  fresh_home
  perf record -q -e cpu-clock -F 999 -o "$work/perf1" \
    "$bin/siteload" -M "$home/db" -m "$sort_mb" -f "$work/first.list" > /dev/null 2>&1
  perf record -q -e cpu-clock -F 999 -o "$work/perf2" \
    "$bin/siteload" -M "$home/db" -m "$sort_mb" -f "$work/changed.list" > /dev/null 2>&1
  for pair in "first_load:perf1" "reload_5pct:perf2"; do
    echo "== siteload batch ${pair%%:*}: CPU time by function (perf, cpu-clock, top 12)"
    perf report -q -i "$work/${pair#*:}" --stdio --sort dso,symbol 2> /dev/null |
      awk 'NF > 0 && $1 ~ /%$/ { sub(/[ -]*$/, ""); gsub(/  +/, " "); print }' | head -12
  done
else
  echo "== siteload batch: perf is missing or may not sample here; no profile"
fi

echo "siteload_batch_load_average_after $(cut -d' ' -f1-3 /proc/loadavg | tr ' ' '/') jobs"

# The table against the targets.
awk -v rec="$keyword_records" -v all="$records" -v t1="$t1" -v c1="$c1" -v m1="$m1" -v t2="$t2" -v m2="$m2" \
  -v mb="$sort_mb" -v s1="$s1" -v s2="$s2" '
  function row(what, value, target, ok) {
    printf "%-44s %16s   %-26s %s\n", what, value, target, ok == "" ? "" : (ok ? "met" : "NOT MET")
  }
  function commit_rows(name, s,   f) {
    if (split(s, f, " ") != 8) return
    row(name " traced wall", sprintf("%.2f s", f[8]), "", "")
    row("  begin: hard links", sprintf("%.2f s %4.1f%%", f[1], 100 * f[1] / f[8]), "", "")
    row("  copies of changed files", sprintf("%.2f s %4.1f%%", f[2], 100 * f[2] / f[8]), "", "")
    row("  fsyncs while loading", sprintf("%.2f s %4.1f%%", f[3], 100 * f[3] / f[8]), "", "")
    row("  commit (flush, sums, switch, sweep)", sprintf("%.2f s %4.1f%%", f[4], 100 * f[4] / f[8]), "<= 20 %",
        f[4] <= 0.2 * f[8])
    row("    flush of the new files", sprintf("%.2f s", f[5]), "", "")
    row("    sums file and switch", sprintf("%.2f s", f[6]), "", "")
    row("    sweep of the old generation, exit", sprintf("%.2f s", f[7]), "", "")
    tot = f[1] + f[2] + f[3] + f[4]
    row("  crash safety in all", sprintf("%.2f s %4.1f%%", tot, 100 * tot / f[8]), "", "")
  }
  BEGIN {
    printf "\n%-44s %16s   %-26s %s\n", "siteload batch", "measured", "target", ""
    row("keyword records (all records)", rec " (" all ")", "", "")
    row("first load, wall", sprintf("%.2f s", t1), "", "")
    row("first load, records/s (wall)", sprintf("%.0f", all / t1), ">= 2,000,000", all / t1 >= 2000000)
    row("first load, keyword records/s (wall)", sprintf("%.0f", rec / t1), "", "")
    row("first load, keyword records/s (CPU)", sprintf("%.0f", rec / c1), "", "")
    row("first load, peak RSS", sprintf("%.1f MB", m1 / 1024), "<= " mb " + 32 MB", m1 / 1024 <= mb + 32)
    row("reload 5 % changed, wall", sprintf("%.2f s", t2), "", "")
    row("reload / first load", sprintf("%.2f", t2 / t1), "<= 0.50", t2 / t1 <= 0.5)
    row("reload, peak RSS", sprintf("%.1f MB", m2 / 1024), "<= " mb " + 32 MB", m2 / 1024 <= mb + 32)
    commit_rows("first load", s1)
    commit_rows("reload", s2)
  }'
