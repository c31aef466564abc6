# Sourced by the benchmark scripts: folds the lines that bench_pagesift_run prints for a
# series of runs of one program ("WALL_S PEAK_KIB EXIT_STATUS CPU_S") into the best wall time
# ($best, seconds), the best CPU time ($cpu, seconds) and the largest peak resident memory
# ($rss, KiB). The best times count: on a shared machine the others also measure the
# neighbours.
#
#   best_reset
#   best_add NAME "$(bench_pagesift_run ...)"   # after each run; exits when the run failed

best_reset() {
  best=""
  cpu=""
  rss=0
}

best_add() {
  st=$(echo "$2" | cut -d' ' -f3)
  if [ "$st" != 0 ]; then
    echo "bench: $1 failed (exit $st)" >&2
    exit 1
  fi
  t=$(echo "$2" | cut -d' ' -f1)
  m=$(echo "$2" | cut -d' ' -f2)
  c=$(echo "$2" | cut -d' ' -f4)
  if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  if [ -z "$cpu" ] || awk "BEGIN{exit !($c < $cpu)}"; then cpu=$c; fi
  if [ "$m" -gt "$rss" ]; then rss=$m; fi
}
