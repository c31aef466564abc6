#!/bin/sh
# Installs the Debian packages that a purpose needs, when any is missing.
#
#   sh scripts/install-deps.sh [PURPOSE...] [PACKAGE...]
#
# Purposes (each includes build):
#   build  compile the libraries and programs and run them: compiler and CMake, Berkeley DB,
#          zlib and brotli (warcraw's content codings), gzip and compress (siteraw stores
#          pages with them, pagesift decompresses them), libmicrohttpd and nlohmann-json
#          (sitesearch --serve), curl (the demo asks the server with it)
#   demo   what make demo runs: the programs and curl, so the same as build
#   test   the tests: GoogleTest and GoogleMock; python3 (the crawl test's web server, the
#          ndbm cross-check), wget (the crawl), GNU parallel (parse-batch), groff (the man
#          page check), ssh server and client and rsync (batches over several machines),
#          strace (the loader's sweep kills and fails it at its system calls), chromium, its
#          WebDriver and selenium (the search page's browser test)
#   bench  the benchmarks: strace (system calls of string index builds, the steps of a siteload
#          batch), wrk (load on the search server), xapian-omega and xapian-tools (the
#          indexer and search the pipeline bench compares with)
#   fuzz   clang 14 with its libFuzzer and sanitizer runtimes
# Any other argument is a Debian package wanted too (a benchmark names the document package
# it parses). Without any argument the purpose is build.
# As root it runs apt-get; otherwise it prints the one command that is needed and fails.
set -eu

build="cmake make g++ libdb-dev zlib1g-dev libbrotli-dev gzip ncompress libmicrohttpd-dev nlohmann-json3-dev curl"
[ $# -eq 0 ] && set -- build
pkgs=""
for arg in "$@"; do
  case "$arg" in
    build | demo) pkgs="$pkgs $build" ;;
    test) pkgs="$pkgs $build libgtest-dev libgmock-dev python3 wget parallel groff-base openssh-server openssh-client rsync strace chromium chromium-driver python3-selenium" ;;
    bench) pkgs="$pkgs $build strace wrk xapian-omega xapian-tools bc" ;;
    fuzz) pkgs="$pkgs $build clang-14 libclang-rt-14-dev" ;;
    *) pkgs="$pkgs $arg" ;;
  esac
done

missing=""
for p in $pkgs; do
  case " $missing " in *" $p "*) continue ;; esac
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages:$missing" >&2
  echo "run: sudo apt-get update && sudo apt-get install -y$missing" >&2
  exit 1
fi
echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq $missing
