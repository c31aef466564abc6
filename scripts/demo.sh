#!/bin/sh
# The pagesift demo: lays out a demo installation below BUILD_DIR/demo with siteinit, makes
# the bundled sample site (testdata/site) into a raw site file with siteraw, runs pagesift on it and
# prints the update file and the excerpt file with sitedump. Then it closes the loop: siteload
# takes the result into the web-index database, a second raw file of the same site marks the
# unchanged pages "Old" with their stored record numbers, pagesift copies their keywords and
# excerpts from the stored files, and siteload loads the new result.
#
#   sh scripts/demo.sh [BUILD_DIR]        (make demo runs it after building)
#
# The suite's home directory is the home of the account named by ZIND_USER; when no account
# has that name the home is ".", the directory the program runs in. The demo sets ZIND_USER
# to a name no account has and runs pagesift inside BUILD_DIR/demo/home, so it uses only
# that directory and touches nothing of the real system.
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$top/$build" ;; esac
bin="$build/bin"
demo="$build/demo"
home="$demo/home"
work="$demo/work"
user=pagesift-demo-no-such-user

for tool in siteinit pagesift siteraw sitedump siteload sitesearch; do
  [ -x "$bin/$tool" ] || { echo "demo: $bin/$tool is missing; build first (make build)" >&2; exit 1; }
done
if getent passwd "$user" >/dev/null 2>&1; then
  echo "demo: an account named $user exists, so the demo home cannot be used" >&2
  exit 1
fi

rm -rf "$demo"
mkdir -p "$work"

echo "== siteinit $home: the demo installation"
"$bin/siteinit" "$home" | sed 's/^/   /'
echo "== etc/options.cf"
sed 's/^/   /' "$home/etc/options.cf"

echo "== siteraw: the sample site as a raw site file (usage.html gzip-compressed, about.html compress-compressed)"
"$bin/siteraw" -o "$work/harbourtides.raw" -s www.harbourtides.example -a 192.0.2.10 -p 80 \
  -t 20261201080000 -R -z /docs/usage.html -Z /about.html "$top/testdata/site"
ls -l "$work"

echo "== pagesift -i harbourtides.raw -o harbourtides -l -v"
status=0
(cd "$home" && ZIND_USER=$user "$bin/pagesift" -i "$work/harbourtides.raw" -o "$work/harbourtides" -l -v) \
  || status=$?
echo "exit status $status"
ls -l "$work"
echo "== log file logs/zindle.log"
cat "$home/logs/zindle.log" 2>/dev/null || true

update=$(ls "$work"/harbourtides_*.update 2>/dev/null | head -n 1)
excerpt=$(ls "$work"/harbourtides_*.excerpt 2>/dev/null | head -n 1)
if [ -z "$update" ] || [ -z "$excerpt" ]; then
  echo "demo: pagesift published no results" >&2
  exit 1
fi
echo "== sitedump -k 6 $(basename "$update") $(basename "$excerpt")"
"$bin/sitedump" -k 6 "$update" "$excerpt"
[ "$status" -eq 0 ] || exit "$status"

# ---- The loop: load, parse again with unchanged pages, load again.
stored="$home/db/vidodeza_db/192.0.2.10:80"
run() { (cd "$home" && ZIND_USER=$user "$@"); }

echo "== siteload $(basename "$update"): into the web-index database db/vidodeza_db"
run "$bin/siteload" "$update"
echo "== sitedump -k 3 -w db/vidodeza_db/192.0.2.10:80: the stored site, names from the string index"
"$bin/sitedump" -k 3 -w "$stored"

echo "== a second retrieval: about.html changed, every other page unchanged (Old, with its stored record)"
changed="$demo/changed"
mkdir -p "$changed"
sed 's|</body>|<p>Winter opening hours: the harbour office now opens at nine.</p></body>|' \
  "$top/testdata/site/about.html" > "$changed/about.html"
set --
for pair in $("$bin/sitedump" -t -w "$stored" |
              awk -F'\t' '$1 == "stored" && ($4 == "page" || $4 == "dir+page") {
                             sub(/^http:\/\/[^\/]*/, "", $11); print $11 "=" $2 }'); do
  case "$pair" in /about.html=*) continue ;; esac
  echo "   Old $pair"
  set -- "$@" -O "$pair"
done
"$bin/siteraw" -o "$work/harbourtides2.raw" -s www.harbourtides.example -a 192.0.2.10 -p 80 \
  -t 20261208080000 "$@" "$changed"
status=0
run "$bin/pagesift" -i "$work/harbourtides2.raw" -o "$work/harbourtides2" -l || status=$?
echo "exit status $status"
update2=$(ls "$work"/harbourtides2_*.update 2>/dev/null | head -n 1)
excerpt2=$(ls "$work"/harbourtides2_*.excerpt 2>/dev/null | head -n 1)
if [ -z "$update2" ] || [ -z "$excerpt2" ]; then
  echo "demo: pagesift published no results for the second retrieval" >&2
  exit 1
fi

# One line per page: record number, name, keywords with their weights, excerpt.
pages() {
  "$bin/sitedump" -t "$1" "$2" | awk -F'\t' '
    $1 == "excerpt" { ex[$2] = $3 "|" $4; next }
    $1 == "record" && ($4 == "page" || $4 == "dir+page") { cur = $2; name[cur] = $5; perm[cur] = $9; order[++k] = cur; next }
    $1 == "record" && $4 == "keyword" { if (cur != "") { kw[cur] = kw[cur] " " $5 "=" $6; n[cur]++ }; next }
    $1 == "record" { cur = "" }
    END { for (i = 1; i <= k; i++) { p = order[i]; print p "\t" name[p] "\t" n[p] "\t" kw[p] "\t" ex[perm[p]] } }'
}
echo "== keywords and excerpts of the second parse against the first"
pages "$update" "$excerpt" > "$demo/pages1"
pages "$update2" "$excerpt2" > "$demo/pages2"
awk -F'\t' 'NR == FNR { first[$2] = $4 "\t" $5; next }
             { same = ($2 in first) && first[$2] == $4 "\t" $5
               printf "   %-22s %3d keywords  %s\n", $2, $3, same ? "copied: keywords and excerpt as in the first parse" : "parsed anew" }' \
  "$demo/pages1" "$demo/pages2"

echo "== siteload $(basename "$update2")"
run "$bin/siteload" "$update2"
echo "== siteload --check"
run "$bin/siteload" --check

# ---- Searching the loaded database.
echo "== sitesearch -n 3 harbour: pages holding the keyword, best first"
run "$bin/sitesearch" -n 3 harbour
echo "== sitesearch -s -n 3 tide: keywords that contain \"tide\""
run "$bin/sitesearch" -s -n 3 tide

# ---- The search server on a free port of 127.0.0.1, asked once with curl, then stopped.
echo "== sitesearch --serve 127.0.0.1:0: the search server on a free local port"
command -v curl >/dev/null 2>&1 || { echo "demo: curl is missing (sh scripts/install-deps.sh demo)" >&2; exit 1; }
served="$demo/serve.out"
: > "$served"
(cd "$home" && ZIND_USER=$user exec "$bin/sitesearch" --serve 127.0.0.1:0 --access-log "$demo/access.log") \
  > "$served" 2>&1 &
server=$!
url=""
tries=0
while [ -z "$url" ] && [ "$tries" -lt 100 ] && kill -0 "$server" 2>/dev/null; do
  url=$(sed -n 's|^serving \(http://127\.0\.0\.1:[0-9]*/\)$|\1|p' "$served")
  [ -n "$url" ] || sleep 0.1
  tries=$((tries + 1))
done
if [ -z "$url" ]; then
  cat "$served" >&2
  kill "$server" 2>/dev/null || true
  echo "demo: the search server did not start" >&2
  exit 1
fi
echo "   $(cat "$served")"
echo "== curl '${url}search?q=harbour&n=2'"
curl -sS --max-time 10 "${url}search?q=harbour&n=2"
kill -TERM "$server"
serve_status=0
wait "$server" || serve_status=$?
echo "== the server stopped with exit status $serve_status; its access log:"
sed 's/^/   /' "$demo/access.log"
[ "$serve_status" -eq 0 ] || exit "$serve_status"
exit "$status"
