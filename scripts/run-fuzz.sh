#!/bin/sh
# Runs every fuzz target that the fuzz build made, one after the other, each for SECONDS.
#   scripts/run-fuzz.sh BUILD_DIR SECONDS [NAME...]
# Paths are taken from the top of the source tree (a fuzzer may change its working directory).
# A target NAME is fuzz/NAME/: its fuzzer BUILD_DIR/fuzz-bin/NAME_fuzzer starts from the seeds
# in fuzz/NAME/seeds (never written) and the inputs it kept in earlier runs
# (BUILD_DIR/fuzz-corpus/NAME), with the dictionary fuzz/NAME/NAME.dict when there is one.
# A crash, a sanitizer report, a failed check or an input that runs longer than 10 s stops
# the target; its input is kept as BUILD_DIR/fuzz-artifacts/NAME-* and the script fails
# after running the rest.
set -eu
build=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=$2
shift 2
if [ $# -eq 0 ]; then
  set --
  for dir in fuzz/*/; do
    name=$(basename "$dir")
    [ -f "$dir/CMakeLists.txt" ] && [ -d "$dir/seeds" ] && set -- "$@" "$name"
  done
fi
failed=""
for name in "$@"; do
  fuzzer="$build/fuzz-bin/${name}_fuzzer"
  if [ ! -x "$fuzzer" ]; then
    echo "run-fuzz: no fuzzer $fuzzer" >&2
    failed="$failed $name"
    continue
  fi
  corpus="$build/fuzz-corpus/$name"
  artifacts="$build/fuzz-artifacts"
  mkdir -p "$corpus" "$artifacts"
  dict=""
  [ -f "fuzz/$name/$name.dict" ] && dict="-dict=$root/fuzz/$name/$name.dict"
  echo "== $name ($seconds s)"
  # -close_fd_mask=3: the libraries' reports on standard output and error are dropped;
  # libFuzzer's and the sanitizers' own reports still appear.
  # shellcheck disable=SC2086
  if "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 \
      -print_final_stats=1 -artifact_prefix="$artifacts/$name-" $dict \
      "$corpus" "$root/fuzz/$name/seeds" >"$build/fuzz-$name.log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^Done' "$build/fuzz-$name.log" || true
  else
    tail -n 60 "$build/fuzz-$name.log"
    failed="$failed $name"
  fi
done
if [ -n "$failed" ]; then
  echo "run-fuzz: faults in:$failed (inputs in $build/fuzz-artifacts)" >&2
  exit 1
fi
