#!/usr/bin/env bash
# Builds the Debian packages for one architecture and one Debian release
# (the driver, printer-driver-wj5300pos, and the printer application,
# wj5300pos-printer-app) into build-deb-RELEASE-ARCH/:
#
#   bash scripts/package.sh amd64 [RELEASE]    native build
#   bash scripts/package.sh arm64 [RELEASE]    cross build for 64-bit ARM
#   bash scripts/package.sh armhf [RELEASE]    cross build for 32-bit ARM (hard float)
#
# RELEASE: bookworm (Debian 12, the default) or trixie (Debian 13).  The
# packages link that release's libraries, whose package names differ
# (libcups2 on 12, libcups2t64 on 13; armhf's 13 libraries provide no old
# name), so a package installs on the release it was built for.  On a
# machine of that release the build runs here; for the other release it
# runs in a fresh root of that release (scripts/lib/release-root.sh: made
# once with debootstrap and kept as a tarball under /var/tmp, which needs
# root and the network the first time).  The version says the release
# too: 1.1.0-1~deb12, 1.1.0-1~deb13.
#
# ARM packages are cross-compiled with Debian's cross compilers against
# Debian's own libraries for that architecture, installed through multiarch
# (dpkg --add-architecture, libcups2-dev:arm64 and so on), so that the
# Depends line that dpkg-shlibdeps computes names that architecture's
# packages.  What the build needs is installed first (as root, else through
# sudo).  JOBS sets the build's parallelism (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/release-root.sh

usage() { echo "usage: bash scripts/package.sh amd64|arm64|armhf [bookworm|trixie]" >&2; exit 2; }
arch=${1:-}
release=${2:-bookworm}
case $arch in
  amd64) toolchain= ;;
  arm64) toolchain=packaging/toolchains/arm64.cmake ;;
  armhf) toolchain=packaging/toolchains/armhf.cmake ;;
  *) usage ;;
esac
case $release in bookworm | trixie) ;; *) usage ;; esac
build=build-deb-$release-$arch

if [ "$(HostRelease)" != "$release" ]; then
  echo "package: this machine is $(HostRelease), building in a $release root"
  ReleaseRootRun "$release" build "bash scripts/package.sh $arch $release"
  exit
fi

native=$(dpkg --print-architecture)
if [ "$native" != amd64 ] && [ "$arch" != "$native" ]; then
  echo "package: cross builds are set up for an amd64 build machine, this one is $native" >&2
  exit 1
fi

# The build machine's tools, and the target's libraries (":arch" packages).
# shellcheck disable=SC2207 # the lists are words
tools=($(PackageBuildTools "$arch"))
# shellcheck disable=SC2207
libs=($(PackageBuildLibs "$arch"))

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
need=()
for p in "${tools[@]}" "${libs[@]}"; do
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

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DWJ_BUILD_TESTS=OFF \
  ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$PWD/$toolchain"} >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}"

rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
for deb in "$build"/*.deb; do
  echo "package: $deb"
  dpkg-deb -f "$deb" Package Version Architecture Depends | sed 's/^/  /'
done
