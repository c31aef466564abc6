#!/bin/sh
# Usage: sh bench/content/run.sh BUILD_DIR
# Prints "name value unit" lines. Each mode runs in its own process, since the number of
# stored sites is counted once per process.
set -eu
build=$1
bin="$build/bench/content/content_bench"
"$bin" plain
"$bin" indexed
