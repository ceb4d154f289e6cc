# Sourced by scripts/package.sh and scripts/ci.d/37-release-packages.sh.
# Debian roots of one release (bookworm: Debian 12, trixie: Debian 13) to
# build the packages against that release's libraries, and to see whether
# apt could install them there, on a machine of another release.
#
# Two layers per release, each made once and kept as a tarball under
# WJ_RELEASE_ROOT_CACHE (default /var/tmp/wj5300pos-release-root), made
# again when older than WJ_RELEASE_ROOT_MAX_AGE_DAYS (default 7: security
# updates) or when its recipe changed:
#   base   debootstrap --variant=minbase, the release's main, updates and
#          security sources, arm64 and armhf added to dpkg, the package
#          lists: a fresh machine of that release on which apt can resolve
#          every architecture's packages
#   build  base plus the compilers, the cross compilers, lintian and the
#          -dev libraries of all three architectures (PackageBuildNeeds)
# Every run unpacks a fresh copy, so nothing a build does carries over; the
# checkout is bound into it at its own path, so build folders are the same
# inside and out.  Mounts live in a mount namespace of the run's own and go
# with it.

RELEASE_ROOT_CACHE=${WJ_RELEASE_ROOT_CACHE:-/var/tmp/wj5300pos-release-root}
RELEASE_ROOT_MIRROR=${WJ_RELEASE_ROOT_MIRROR:-http://deb.debian.org/debian}
RELEASE_ROOT_SECURITY_MIRROR=${WJ_RELEASE_ROOT_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
RELEASE_ROOT_MAX_AGE_DAYS=${WJ_RELEASE_ROOT_MAX_AGE_DAYS:-7}
RELEASE_ROOT_FOREIGN="arm64 armhf"

# The packages that scripts/package.sh ARCH needs: the build machine's
# tools (with ARCH's cross compiler) and ARCH's libraries: libcups for the
# filter, libpng for the preview tool, PAPPL (through pkg-config) for the
# printer application.
PackageBuildTools() { # arch
  local compiler
  case $1 in
    amd64) compiler=g++ ;;
    arm64) compiler=g++-aarch64-linux-gnu ;;
    armhf) compiler=g++-arm-linux-gnueabihf ;;
  esac
  echo cmake make file dpkg-dev pkg-config gzip "$compiler"
}
PackageBuildLibs() { # arch
  echo "libcups2-dev:$1 libcupsimage2-dev:$1 libpng-dev:$1 libpappl-dev:$1"
}
# All of them, for every architecture, and lintian: the build layer.
PackageBuildNeeds() {
  local arch
  {
    for arch in amd64 arm64 armhf; do PackageBuildTools "$arch"; PackageBuildLibs "$arch"; done
    echo lintian
  } | tr ' ' '\n' | sort -u | paste -sd ' '
}

HostRelease() { (. /etc/os-release && echo "${VERSION_CODENAME:-unknown}"); }

ReleaseRootSay() { echo "release-root: $*" >&2; }

# Runs a command as root in DIR (a chroot with /proc, /dev and a private
# /tmp, and the network of the host), from PWD.  Mounts are the
# namespace's own.
ReleaseRootChroot() { # dir, shell command
  # shellcheck disable=SC2016 # expanded by the inner shell
  unshare --mount --propagation private /bin/sh -c '
    set -e
    root=$1 here=$2 command=$3
    mount -t proc proc "$root/proc"
    mount --bind /dev "$root/dev"
    mount --bind /dev/pts "$root/dev/pts"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmp "$root/tmp"
    if [ "$here" != / ]; then
      mkdir -p "$root$here"
      mount --bind "$here" "$root$here"
    fi
    exec chroot "$root" /usr/bin/env -i HOME=/root LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin ${JOBS:+JOBS=$JOBS} \
      /bin/bash -c "cd \"$here\" && $command"' sh "$1" "${RELEASE_ROOT_HERE:-/}" "$2"
}

# The recipe of a layer: a change remakes it.
ReleaseRootRecipe() { # release, layer
  local text="recipe 1; $1 minbase; $RELEASE_ROOT_MIRROR; $RELEASE_ROOT_SECURITY_MIRROR; foreign $RELEASE_ROOT_FOREIGN"
  [ "$2" = build ] && text="$text; $(PackageBuildNeeds)"
  echo "$text"
}

ReleaseRootMake() { # release: makes both layers
  local release=$1 dir log=$RELEASE_ROOT_CACHE/logs
  rm -rf "$RELEASE_ROOT_CACHE/make-$release"-?????? # left by an interrupted maker; the lock is ours
  dir=$(mktemp -d "$RELEASE_ROOT_CACHE/make-$release-XXXXXX")
  chmod 755 "$dir"
  ReleaseRootSay "making the $release roots in $dir (debootstrap, a few minutes)"
  debootstrap --variant=minbase "$release" "$dir" "$RELEASE_ROOT_MIRROR" >"$log/debootstrap-$release.log" 2>&1 ||
    { tail -n 30 "$log/debootstrap-$release.log" >&2; rm -rf "$dir"; return 1; }
  cat >"$dir/etc/apt/sources.list" <<EOF
deb $RELEASE_ROOT_MIRROR $release main
deb $RELEASE_ROOT_MIRROR $release-updates main
deb $RELEASE_ROOT_SECURITY_MIRROR $release-security main
EOF
  # No service starts inside a root.
  printf '#!/bin/sh\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
  chmod 755 "$dir/usr/sbin/policy-rc.d"
  cp /etc/resolv.conf "$dir/etc/resolv.conf"
  local foreign
  foreign=$(printf 'dpkg --add-architecture %s && ' $RELEASE_ROOT_FOREIGN)
  if ! RELEASE_ROOT_HERE=/ ReleaseRootChroot "$dir" \
      "${foreign}apt-get update -qq && apt-get upgrade -y -qq && apt-get clean" >"$log/base-$release.log" 2>&1; then
    tail -n 30 "$log/base-$release.log" >&2; rm -rf "$dir"; return 1
  fi
  rm -rf "$dir"/tmp/* "$dir"/root/.cache
  tar -C "$dir" --numeric-owner -cf "$RELEASE_ROOT_CACHE/$release-base.tar.new" .
  mv "$RELEASE_ROOT_CACHE/$release-base.tar.new" "$RELEASE_ROOT_CACHE/$release-base.tar"
  ReleaseRootRecipe "$release" base >"$RELEASE_ROOT_CACHE/$release-base.stamp"
  if ! RELEASE_ROOT_HERE=/ ReleaseRootChroot "$dir" \
      "apt-get install -y -qq --no-install-recommends $(PackageBuildNeeds) && apt-get clean" >"$log/build-$release.log" 2>&1; then
    tail -n 30 "$log/build-$release.log" >&2; rm -rf "$dir"; return 1
  fi
  rm -rf "$dir"/tmp/* "$dir"/root/.cache
  tar -C "$dir" --numeric-owner -cf "$RELEASE_ROOT_CACHE/$release-build.tar.new" .
  mv "$RELEASE_ROOT_CACHE/$release-build.tar.new" "$RELEASE_ROOT_CACHE/$release-build.tar"
  ReleaseRootRecipe "$release" build >"$RELEASE_ROOT_CACHE/$release-build.stamp"
  rm -rf "$dir"
  ReleaseRootSay "$release roots kept: $(du -h "$RELEASE_ROOT_CACHE/$release-base.tar" | cut -f1) base," \
    "$(du -h "$RELEASE_ROOT_CACHE/$release-build.tar" | cut -f1) build"
}

# Makes the release's roots unless both are current.
ReleaseRootEnsure() { # release
  local release=$1 layer stale=false
  [ "$(id -u)" -eq 0 ] || { ReleaseRootSay "needs root (debootstrap, mount, chroot)"; return 1; }
  for tool in debootstrap unshare chroot tar flock; do
    command -v "$tool" >/dev/null || { ReleaseRootSay "needs $tool (bash scripts/install-deps.sh package)"; return 1; }
  done
  mkdir -p "$RELEASE_ROOT_CACHE/logs"
  exec {lock}>"$RELEASE_ROOT_CACHE/lock-$release"
  flock "$lock" # one maker at a time; runs then share the tarballs
  for layer in base build; do
    if [ ! -f "$RELEASE_ROOT_CACHE/$release-$layer.tar" ] ||
        [ "$(cat "$RELEASE_ROOT_CACHE/$release-$layer.stamp" 2>/dev/null)" != "$(ReleaseRootRecipe "$release" "$layer")" ] ||
        [ -n "$(find "$RELEASE_ROOT_CACHE/$release-$layer.tar" -mtime +"$RELEASE_ROOT_MAX_AGE_DAYS")" ]; then
      stale=true
    fi
  done
  # Copies of runs that were killed outright.
  find "$RELEASE_ROOT_CACHE" -maxdepth 1 -name "run-$release-*" -mmin +1440 -exec rm -rf --one-file-system {} + 2>/dev/null || true
  local status=0
  $stale && { ReleaseRootMake "$release" || status=$?; }
  exec {lock}>&-
  return "$status"
}

# Runs a shell command in a fresh copy of a release's layer, from the
# current folder, which the root shares.  Status: the command's.
ReleaseRootRun() { # release, layer, shell command
  local release=$1 layer=$2 command=$3 root status=0
  ReleaseRootEnsure "$release" || return 1
  root=$(mktemp -d "$RELEASE_ROOT_CACHE/run-$release-XXXXXX")
  tar -C "$root" --numeric-owner -xf "$RELEASE_ROOT_CACHE/$release-$layer.tar"
  chmod 755 "$root"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  RELEASE_ROOT_HERE=$PWD ReleaseRootChroot "$root" "$command" || status=$?
  # The mounts went with the run's namespace: only the root's own files
  # are left to remove, never the checkout.
  rm -rf --one-file-system "$root"
  return "$status"
}
