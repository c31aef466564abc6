#!/bin/sh
# Runs the startdb tool through its commands in a scratch directory.
# usage: tool_test.sh PATH_TO_STARTDB
set -u
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
dir=$(mktemp -d /tmp/startdb_tool_XXXXXX)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/start" "$dir/host" "$dir/etc"
cd "$dir" || exit 1
ZIND_USER=pagesift-test-no-such-user
export ZIND_USER
printf 'top.org\n*\nlow.com\n' > etc/domain.order
run() { "$tool" -s "$dir/start" -H "$dir/host" "$@"; }
failures=0
expect() {  # expect NAME WANTED_STATUS WANTED_OUTPUT COMMAND...
  name=$1 want_status=$2 want_out=$3
  shift 3
  out=$(run "$@" 2>"$dir/err")
  status=$?
  if [ "$status" != "$want_status" ] || [ "$out" != "$want_out" ]; then
    echo "FAIL $name: status $status (want $want_status), output:"; echo "$out"
    echo "wanted:"; echo "$want_out"; echo "stderr:"; cat "$dir/err"
    failures=$((failures + 1))
  fi
}
nl='
'
expect "count without a database" 0 "0" count 12
expect "usage: no command" 2 "" 
expect "usage: unknown command" 2 "" frobnicate
expect "usage: bad start" 2 "" count twelve
expect "usage: bad address" 2 "" add 12 999.1.1.1 www.low.com 80
expect "usage: bad port" 2 "" add 12 192.0.2.1 www.low.com 0
expect "usage: arity" 2 "" list
expect "add low" 0 "added site 0 to keyword 12" add 12 192.0.2.1 www.low.com 80
expect "add top" 0 "added site 1 to keyword 12" add 12 192.0.2.2 www.top.org 80
expect "add plain" 0 "added site 2 to keyword 12" add 12 192.0.2.3 www.example.net 8080
expect "add again" 0 "added site 1 to keyword 12" add 12 192.0.2.2 WWW.TOP.ORG 80
expect "count" 0 "3" count 12
expect "list" 0 "1	192.0.2.2	www.top.org	80	-1${nl}2	192.0.2.3	www.example.net	8080	0${nl}0	192.0.2.1	www.low.com	80	1" list 12
expect "remove" 0 "removed site 2 from keyword 12" remove 12 192.0.2.3 www.example.net 8080
expect "remove unknown site" 1 "" remove 12 192.0.2.99 nowhere.example 80
expect "count after remove" 0 "2" count 12
expect "other keyword" 0 "0" count 13
expect "hosts" 0 "0	192.0.2.1	www.low.com	80	1${nl}1	192.0.2.2	www.top.org	80	-1${nl}2	192.0.2.3	www.example.net	8080	0" hosts
expect "not a group" 1 "" group nordic
# A group written by another ndbm client (Berkeley DB's, as the suite's own).
if /usr/bin/python3 -c 'import dbm.ndbm' >/dev/null 2>&1; then
  /usr/bin/python3 - "$dir/host/domain-db" <<'PY'
import dbm.ndbm, sys
db = dbm.ndbm.open(sys.argv[1], 'c', 0o664)
def group(name, members, desc):
    rec = name.encode().ljust(128, b'\0') + members.encode().ljust(128, b'\0') + desc.encode().ljust(256, b'\0')
    db[name.encode() + b'\0'] = rec
group('nordic', 'se:no dk', 'the north')
group('loop', 'a.org:loop', 'refers to itself')
db.close()
PY
  expect "group" 0 "se${nl}dk${nl}no" group nordic
  expect "self-referencing group" 1 "" group loop
else
  echo "skipped the group listing: /usr/bin/python3 has no dbm.ndbm"
fi
exit $failures
