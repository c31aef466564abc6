#!/bin/sh
# The installation: `cmake --install` into a scratch DESTDIR with the prefix /usr/local must
# give bin/ with exactly the suite's programs, share/pagesift/ with the default stop list and
# options file, the README and a man page per program, nothing outside the prefix and no test,
# benchmark or fuzz program. Then the installed programs alone (PATH: the installed bin/, then
# /usr/bin and /bin) work in a home that the installed siteinit lays out: siteraw makes a raw
# file of the sample site (one page gzip-compressed, which pagesift decompresses with the
# program that the home's options.cf names), siteindex parses and loads it, and sitesearch
# finds its words, but none of the stop list.
#
#   install_test.sh CMAKE BUILD_DIR SITE_DIR PROGRAM...
set -u
cmake=$1
build=$2
site=$3
shift 3
programs="$*"
user=pagesift-install-test-no-such-user

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail=0
fault() {
  echo "FAIL $*"
  fail=1
}

dest="$scratch/dest"
if ! DESTDIR="$dest" "$cmake" --install "$build" --prefix /usr/local >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  fault "cmake --install failed"
  exit 1
fi
root="$dest/usr/local"

# The tree.
for name in $programs; do
  [ -x "$root/bin/$name" ] || fault "bin/$name is not installed"
  [ -s "$root/share/man/man1/$name.1" ] || fault "share/man/man1/$name.1 is not installed"
done
for path in "$root"/bin/*; do
  name=$(basename "$path")
  case " $programs " in *" $name "*) ;; *) fault "bin/$name is no program of the suite" ;; esac
done
for file in share/pagesift/stoplist share/pagesift/options.cf share/doc/pagesift/README.md; do
  [ -s "$root/$file" ] || fault "$file is not installed"
done
(cd "$dest" && find . -type f) | sort >"$scratch/files"
grep -v '^\./usr/local/' "$scratch/files" | sed 's/^/  /' >"$scratch/outside"
[ -s "$scratch/outside" ] && fault "files outside the prefix:" && cat "$scratch/outside"
grep -E '_tests$|_fuzzer$|(^|/)bench_|_bench$|\.a$' "$scratch/files" | sed 's/^/  /' >"$scratch/extra"
[ -s "$scratch/extra" ] && fault "test, benchmark, fuzz or library files installed:" && cat "$scratch/extra"
# Every program that the options file names (by absolute path) exists.
awk '!/^#/ && NF >= 3 && $3 ~ /^\// { print $3 }' "$root/share/pagesift/options.cf" >"$scratch/named"
while IFS= read -r program; do
  [ -x "$program" ] || fault "options.cf names $program, which is not on this system"
done <"$scratch/named"
[ "$fail" -eq 0 ] || exit 1

# A home laid out by the installed siteinit, used through ZIND_USER naming no account.
if getent passwd "$user" >/dev/null 2>&1; then
  echo "an account named $user exists, so its home would be used" >&2
  exit 1
fi
home="$scratch/home"
work="$scratch/work"
mkdir -p "$work/raw"

# run NAME ARGS...: the installed program NAME in the home; its output in $scratch/out.
run() {
  (cd "$home" && PATH="$root/bin:/usr/bin:/bin" ZIND_USER=$user "$@") >"$scratch/out" 2>&1
  status=$?
  if [ "$status" -ne 0 ]; then
    fault "$* exited with $status"
    sed 's/^/  /' "$scratch/out"
    exit 1
  fi
}
(cd "$scratch" && PATH="$root/bin:/usr/bin:/bin" siteinit "$home") >"$scratch/out" 2>&1 ||
  { fault "siteinit $home failed"; sed 's/^/  /' "$scratch/out"; exit 1; }
run siteinit --check "$home"
# The sample site as a raw site file, then from raw files to the searchable database in one
# command.
run siteraw -o "$work/raw/site.raw" -s www.harbourtides.example -a 192.0.2.10 -p 80 -t 20261201080000 \
  -R -z /docs/usage.html "$site"
run siteindex "$work/raw"
grep -q "loaded 1" "$scratch/out" || { fault "siteindex loaded no site"; sed 's/^/  /' "$scratch/out"; }
run siteload --check

# search WORD URL: sitesearch WORD must show URL (of the sample site); with URL "-", no page.
search() {
  run sitesearch -n 20 "$1"
  if [ "$2" = - ]; then
    grep -q 'http://' "$scratch/out" && fault "sitesearch $1 found pages of a word of the stop list" &&
      sed 's/^/  /' "$scratch/out"
  elif ! grep -q "$2" "$scratch/out"; then
    fault "sitesearch $1 does not show $2"
    sed 's/^/  /' "$scratch/out"
  fi
}
search harbour "http://www.harbourtides.example:80/"
search spreadsheets "http://www.harbourtides.example:80/docs/usage.html"
search and -
[ "$fail" -eq 0 ] && echo "installed into DESTDIR/usr/local: $programs; siteinit lays out a home in which the installed programs index and search the sample site"
exit "$fail"
