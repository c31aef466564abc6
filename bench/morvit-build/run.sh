#!/bin/sh
# Trie build benchmark: sh bench/morvit-build/run.sh BUILD_DIR
# Prints "name value unit" lines: seconds, MB/s of text and peak resident memory of a build
# over an 8 MB strings file, with 10 MB and 128 MB of sort memory, every byte an index point
# ("chars") and key starts only ("words").
set -eu
bin=$1/bench/morvit-build/morvit_build_bench
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bin" generate "$dir/strings"
for points in chars words; do
  for mem in 10000000 128000000; do
    "$bin" build "$dir/strings" "$mem" "$points"
  done
done
