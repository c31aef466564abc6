#!/bin/sh
# Trie search speed on an index of at least 8 MB of distinct words: exact-key lookups and
# 3-letter prefix searches. Prints `name value unit` lines.
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/morvit-search/morvit_search_bench" "$work"
