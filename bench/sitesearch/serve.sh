#!/bin/sh
# The search server under load: sitesearch --serve on the database that run.sh made, asked by
# wrk (one thread, 16 connections, on 127.0.0.1) for DURATION seconds with one-word exact
# queries and then with substring queries. Prints "name value unit" lines: requests per
# second, median and 99th-percentile latency, and the server's resident memory afterwards
# (anonymous, that is beyond the mapped files, and in all). Targets: 5,000 exact queries per
# second with a p99 of at most 10 ms, 500 substring queries per second, 64 MB anonymous.
#
#   sh bench/sitesearch/serve.sh BUILD_DIR HOME [DURATION]
set -eu
build=$1
home=$2
duration=${3:-10}
bin="$build/bin"
work="$build/bench-sitesearch-serve"
rm -rf "$work"
mkdir -p "$work"

if ! command -v wrk >/dev/null 2>&1; then
  echo "bench sitesearch serve: wrk is missing (sh scripts/install-deps.sh bench)" >&2
  exit 1
fi

ZIND_USER=sitesearch-bench-no-such-user "$bin/sitesearch" -M "$home/db" --serve 127.0.0.1:0 \
  --access-log "$work/access.log" > "$work/out" 2> "$work/err" &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
url=""
i=0
while [ -z "$url" ] && [ "$i" -lt 200 ]; do
  url=$(sed -n 's/^serving \(http:[^ ]*\)$/\1/p' "$work/out")
  [ -n "$url" ] || sleep 0.05
  i=$((i + 1))
done
if [ -z "$url" ]; then
  echo "bench sitesearch serve: the server did not start: $(cat "$work/err")" >&2
  exit 1
fi
curl -s -o /dev/null "${url}search?q=harbour"

# Runs wrk on one path; prints its requests per second, median and p99 latency in ms.
load() {
  wrk -t 1 -c 16 -d "${duration}s" --latency "$url$1" > "$work/wrk"
  if grep -q 'Non-2xx' "$work/wrk"; then
    echo "bench sitesearch serve: answers other than 200 for $1:" >&2
    cat "$work/wrk" >&2
    exit 1
  fi
  rps=$(awk '/^Requests\/sec:/ { printf "%.0f", $2 }' "$work/wrk")
  # wrk prints latencies as 1.23ms, 456.00us or 1.02s.
  ms='{ v = $2; if (v ~ /us$/) { sub(/us$/, "", v); v /= 1000 } else if (v ~ /ms$/) { sub(/ms$/, "", v) }
        else if (v ~ /s$/) { sub(/s$/, "", v); v *= 1000 } printf "%.2f", v }'
  p50=$(grep -E '^ +50%' "$work/wrk" | awk "$ms")
  p99=$(grep -E '^ +99%' "$work/wrk" | awk "$ms")
  echo "$rps $p50 $p99"
}

exact=$(load "search?q=harbour")
echo "serve_exact_requests $(echo "$exact" | cut -d' ' -f1) per s"
echo "serve_exact_p50 $(echo "$exact" | cut -d' ' -f2) ms"
echo "serve_exact_p99 $(echo "$exact" | cut -d' ' -f3) ms"
sub=$(load "search?q=tide&kind=substring")
echo "serve_substring_requests $(echo "$sub" | cut -d' ' -f1) per s"
echo "serve_substring_p50 $(echo "$sub" | cut -d' ' -f2) ms"
echo "serve_substring_p99 $(echo "$sub" | cut -d' ' -f3) ms"
echo "serve_rss_anonymous $(awk '/^RssAnon:/ { printf "%.1f", $2 / 1024 }' "/proc/$server/status") MB"
echo "serve_rss $(awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$server/status") MB"
echo "serve_load_average $(cut -d' ' -f1-3 /proc/loadavg)"
kill -TERM $server
wait $server
trap - EXIT
