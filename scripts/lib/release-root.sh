# shellcheck shell=bash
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

# Packs a made root as a layer's tarball, with the recipe it was made by.
ReleaseRootKeep() { # dir, release, layer
  [ -n "$1" ] && [ "$1" != / ] || return 1
  rm -rf "$1"/tmp/* "$1"/root/.cache
  tar -C "$1" --numeric-owner -cf "$RELEASE_ROOT_CACHE/$2-$3.tar.new" .
  mv "$RELEASE_ROOT_CACHE/$2-$3.tar.new" "$RELEASE_ROOT_CACHE/$2-$3.tar"
  ReleaseRootRecipe "$2" "$3" >"$RELEASE_ROOT_CACHE/$2-$3.stamp"
  ReleaseRootSay "$2 $3 root kept as $RELEASE_ROOT_CACHE/$2-$3.tar ($(du -h "$RELEASE_ROOT_CACHE/$2-$3.tar" | cut -f1))"
}

ReleaseRootMake() { # release, layer
  local release=$1 layer=$2 dir log=$RELEASE_ROOT_CACHE/logs/$1-$2.log
  dir=$(mktemp -d "$RELEASE_ROOT_CACHE/make-$release-$layer-XXXXXX")
  [ -n "$dir" ] && [ -d "$dir" ] || return 1 # everything below writes into it
  chmod 755 "$dir"
  if [ "$layer" = build ]; then
    ReleaseRootSay "making the $release build root in $dir (its packages, a few minutes)"
    tar -C "$dir" --numeric-owner -xf "$RELEASE_ROOT_CACHE/$release-base.tar"
    chmod 755 "$dir"
    if ! RELEASE_ROOT_HERE=/ ReleaseRootChroot "$dir" \
        "apt-get install -y -qq --no-install-recommends $(PackageBuildNeeds) && apt-get clean" >"$log" 2>&1; then
      tail -n 30 "$log" >&2; rm -rf "$dir"; return 1
    fi
    ReleaseRootKeep "$dir" "$release" build
    rm -rf "$dir"
    return
  fi
  ReleaseRootSay "making the $release base root in $dir (debootstrap, a minute or two)"
  debootstrap --variant=minbase "$release" "$dir" "$RELEASE_ROOT_MIRROR" >"$log" 2>&1 ||
    { tail -n 30 "$log" >&2; rm -rf "$dir"; return 1; }
  printf 'deb %s %s main\n' "$RELEASE_ROOT_MIRROR" "$release" "$RELEASE_ROOT_MIRROR" "$release-updates" \
    "$RELEASE_ROOT_SECURITY_MIRROR" "$release-security" >"$dir/etc/apt/sources.list"
  # No service starts inside a root.
  printf '#!/bin/sh\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
  chmod 755 "$dir/usr/sbin/policy-rc.d"
  cp /etc/resolv.conf "$dir/etc/resolv.conf"
  local foreign
  # shellcheck disable=SC2086 # one command an architecture
  foreign=$(printf 'dpkg --add-architecture %s && ' $RELEASE_ROOT_FOREIGN)
  if ! RELEASE_ROOT_HERE=/ ReleaseRootChroot "$dir" \
      "${foreign}apt-get update -qq && apt-get upgrade -y -qq && apt-get clean" >>"$log" 2>&1; then
    tail -n 30 "$log" >&2; rm -rf "$dir"; return 1
  fi
  ReleaseRootKeep "$dir" "$release" base
  rm -rf "$dir"
}

# Makes a release's layer (and the base below it) unless current.
ReleaseRootEnsure() { # release, layer
  local release=$1 layer want lock status=0
  [ "$(id -u)" -eq 0 ] || { ReleaseRootSay "needs root (debootstrap, mount, chroot)"; return 1; }
  for tool in debootstrap unshare chroot tar flock; do
    command -v "$tool" >/dev/null || { ReleaseRootSay "needs $tool (bash scripts/install-deps.sh package)"; return 1; }
  done
  mkdir -p "$RELEASE_ROOT_CACHE/logs"
  exec {lock}>"$RELEASE_ROOT_CACHE/lock-$release"
  flock "$lock" # one maker at a time; runs then share the tarballs
  # Left by an interrupted maker (the lock is ours) or a run killed outright.
  find "$RELEASE_ROOT_CACHE" -maxdepth 1 -name "make-$release-*" -exec rm -rf --one-file-system {} +
  find "$RELEASE_ROOT_CACHE" -maxdepth 1 -name "run-$release-*" -mmin +1440 -exec rm -rf --one-file-system {} +
  want=base
  [ "$2" = build ] && want="base build"
  for layer in $want; do
    if [ ! -f "$RELEASE_ROOT_CACHE/$release-$layer.tar" ] ||
        [ "$(cat "$RELEASE_ROOT_CACHE/$release-$layer.stamp" 2>/dev/null)" != "$(ReleaseRootRecipe "$release" "$layer")" ] ||
        [ -n "$(find "$RELEASE_ROOT_CACHE/$release-$layer.tar" -mtime +"$RELEASE_ROOT_MAX_AGE_DAYS")" ] ||
        [ "$RELEASE_ROOT_CACHE/$release-base.tar" -nt "$RELEASE_ROOT_CACHE/$release-$layer.tar" ]; then
      ReleaseRootMake "$release" "$layer" || { status=1; break; }
    fi
  done
  exec {lock}>&-
  return "$status"
}

# Runs a shell command in a fresh copy of a release's layer, from the
# current folder, which the root shares.  Status: the command's.  A
# subshell, so that its traps are its own: the copy goes also when the run
# is interrupted.
ReleaseRootRun() ( # release, layer, shell command
  release=$1 layer=$2 command=$3 root='' status=0
  ReleaseRootEnsure "$release" "$layer" || exit 1
  root=$(mktemp -d "$RELEASE_ROOT_CACHE/run-$release-XXXXXX")
  [ -n "$root" ] && [ -d "$root" ] || exit 1
  # The mounts live in the run's namespace only: here the copy holds just
  # its own files (the checkout is on the same file system, so
  # --one-file-system alone would not keep rm out of a bind mount).
  trap 'if grep -q " ${root}[/ ]" /proc/self/mounts; then ReleaseRootSay "mounts under $root, not removing it"; else rm -rf --one-file-system "$root"; fi' EXIT
  trap 'exit 130' INT TERM HUP
  tar -C "$root" --numeric-owner -xf "$RELEASE_ROOT_CACHE/$release-$layer.tar"
  chmod 755 "$root"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  RELEASE_ROOT_HERE=$PWD ReleaseRootChroot "$root" "$command" || status=$?
  exit "$status"
)
