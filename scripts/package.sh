#!/usr/bin/env bash
# Builds the Debian packages for one architecture (the driver,
# printer-driver-wj5300pos, and the printer application,
# wj5300pos-printer-app) into build-deb-ARCH/:
#
#   bash scripts/package.sh amd64     native build
#   bash scripts/package.sh arm64     cross build for 64-bit ARM
#   bash scripts/package.sh armhf     cross build for 32-bit ARM (hard float)
#
# ARM packages are cross-compiled with Debian's cross compilers against
# Debian's own libraries for that architecture, installed through multiarch
# (dpkg --add-architecture, libcups2-dev:arm64 and so on), so that the
# Depends line that dpkg-shlibdeps computes names that architecture's
# packages.  What the build needs is installed first (as root, else through
# sudo).  JOBS sets the build's parallelism (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:-}
case $arch in
  amd64) compiler=g++ toolchain= ;;
  arm64) compiler=g++-aarch64-linux-gnu toolchain=packaging/toolchains/arm64.cmake ;;
  armhf) compiler=g++-arm-linux-gnueabihf toolchain=packaging/toolchains/armhf.cmake ;;
  *)
    echo "usage: bash scripts/package.sh amd64|arm64|armhf" >&2
    exit 2
    ;;
esac
native=$(dpkg --print-architecture)
if [ "$native" != amd64 ] && [ "$arch" != "$native" ]; then
  echo "package: cross builds are set up for an amd64 build machine, this one is $native" >&2
  exit 1
fi

# The build machine's tools, and the target's libraries (":arch" packages):
# libcups for the filter, libpng for the preview tool, PAPPL (found through
# pkg-config) for the printer application.
tools=(cmake make file dpkg-dev pkg-config "$compiler")
libs=(libcups2-dev libcupsimage2-dev libpng-dev libpappl-dev)

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
need=()
for p in "${tools[@]}" "${libs[@]/%/:$arch}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$arch" != "$native" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    echo "package: adding the $arch architecture to dpkg"
    $SUDO dpkg --add-architecture "$arch"
  fi
  echo "package: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Wait for another apt or dpkg run instead of failing on its lock.
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

build=build-deb-$arch
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DWJ_BUILD_TESTS=OFF \
  ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$PWD/$toolchain"} >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}"

rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
for deb in "$build"/*.deb; do
  echo "package: $deb"
  dpkg-deb -f "$deb" Package Version Architecture Depends | sed 's/^/  /'
done
