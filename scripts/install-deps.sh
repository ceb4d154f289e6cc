#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need beyond the
# base image.  Each area lists its own in scripts/deps/<area>.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

# With arguments, only the named areas (scripts/deps/<area>.txt); else all.
if [ $# -gt 0 ]; then
  lists=()
  for area in "$@"; do lists+=("scripts/deps/$area.txt"); done
else
  lists=(scripts/deps/*.txt)
fi
packages=$(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \n' '\n' | sed '/^$/d' | sort -u)
missing=()
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
