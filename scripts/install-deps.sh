#!/bin/sh
# Installs the Debian packages that building and testing need, when any is missing.
# As root it runs apt-get; otherwise it prints the one command that is needed and fails.
set -eu
pkgs="cmake make g++ clang-14 libclang-rt-14-dev libdb-dev libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libbrotli-dev gzip ncompress python3 parallel wget"
missing=""
for p in $pkgs; do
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
apt-get install -y -qq $missing
