#!/bin/sh
# The pagesift demo: lays out a demo installation below BUILD_DIR/demo, makes the bundled
# sample site (testdata/site) into a raw site file with siteraw, runs pagesift on it and
# prints the update file and the excerpt file with sitedump.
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

for tool in pagesift siteraw sitedump; do
  [ -x "$bin/$tool" ] || { echo "demo: $bin/$tool is missing; build first (make build)" >&2; exit 1; }
done
if getent passwd "$user" >/dev/null 2>&1; then
  echo "demo: an account named $user exists, so the demo home cannot be used" >&2
  exit 1
fi

rm -rf "$demo"
mkdir -p "$home/etc" "$home/logs" "$home/db/tmp" "$home/db/host_db" \
         "$home/db/vidodeza_db/start_db" "$work"
cp "$top/testdata/demo/stoplist" "$home/etc/stoplist"
cp "$top/testdata/demo/options.cf" "$home/etc/options.cf"

echo "== demo installation: $home"
(cd "$home" && find . | sort | sed 's/^/   /')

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
exit "$status"
