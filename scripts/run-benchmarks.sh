#!/bin/sh
# Runs every benchmark program that the build made (bench/*/run.sh when a benchmark has one).
set -eu
build=$1
found=0
for dir in bench/*/; do
  name=$(basename "$dir")
  if [ -f "$dir/run.sh" ]; then
    found=1
    echo "== $name"
    sh "$dir/run.sh" "$build"
  fi
done
[ "$found" -eq 1 ] || echo "no benchmarks yet"
