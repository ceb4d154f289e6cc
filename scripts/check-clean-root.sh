#!/usr/bin/env bash
# Runs the README's commands (or `bash .ci/run`) on a clean clone of a
# branch or commit inside a fresh Debian 12 or 13 root that has only the base
# packages of a CI machine, to find what a command uses without installing
# it.  A developer tool, not a stage.
#
#   sudo bash scripts/check-clean-root.sh [options] [REF]     (REF: main)
#
#   --suite S    bookworm (Debian 12, the default) or trixie (Debian 13)
#   --readme     run each of the README's two commands (scripts/demo.sh,
#                then scripts/run-tests.sh) as the first command in its own
#                fresh root, one after the other; the status is the first
#                failure's
#   --repo DIR   repository to clone REF from (default: the one holding this script)
#   --rebuild    make the base root again (also done when it is older than
#                WJ_CLEAN_ROOT_MAX_AGE_DAYS, default 7, or its recipe changed)
#   --keep       keep the run's root afterwards (unmounted) for a look inside
#   --shell      open a shell in the root after the run (mounts still up)
#   --cpus N     CPUs the run may use (default 4; nproc inside sees N)
#   --command C  run C in the clone instead of `bash .ci/run`
#   --clone-dir D  where the clone goes in the root (default /build/wj5300pos);
#                /root/wj5300pos, in root's 0700 home, also shows whatever runs
#                as another user (nobody, lp) and needs the checkout
#
# The base root (debootstrap --variant=minbase SUITE, the SUITE,
# SUITE-updates and SUITE-security sources and their updates, then
# only BASE_PACKAGES without recommends) is made once per suite and kept as a
# tarball under WJ_CLEAN_ROOT_CACHE (default /var/tmp/wj5300pos-clean-root).  Every run
# unpacks a fresh copy of it, so what .ci/run installs never carries over;
# only downloaded .deb files are kept between runs (hard links, so that runs
# at the same time never share apt's cache), to save the downloads.
# The run has its own mount namespace; /proc, /sys, /dev, /dev/pts,
# /dev/shm and /tmp are mounted for it, the root becomes that namespace's
# root (pivot_root, not chroot), and everything is unmounted and the run's
# root removed on exit.  Exit status: that of the command.
set -euo pipefail
umask 022 # the clone and the roots must be readable by the users tests run as

BASE_PACKAGES="g++ cmake make git libgtest-dev libbenchmark-dev valgrind"
SUITE=bookworm
MIRROR=${WJ_CLEAN_ROOT_MIRROR:-http://deb.debian.org/debian}
SECURITY_MIRROR=${WJ_CLEAN_ROOT_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
CACHE=${WJ_CLEAN_ROOT_CACHE:-/var/tmp/wj5300pos-clean-root}
MAX_AGE_DAYS=${WJ_CLEAN_ROOT_MAX_AGE_DAYS:-7}

say() { echo "clean-root: $*" >&2; }
die() { say "$*"; exit 2; }

repo=$(cd "$(dirname "$0")/.." && pwd)
ref=main
rebuild=false
keep=false
shell=false
cpus=4
command='bash .ci/run'
clone_dir=/build/wj5300pos
readme=false
while [ $# -gt 0 ]; do
  case $1 in
    --suite)
      SUITE=${2:?--suite needs bookworm or trixie}; shift
      case $SUITE in bookworm | trixie) ;; *) die "unknown suite $SUITE (bookworm or trixie)" ;; esac
      ;;
    --readme) readme=true ;;
    --repo) repo=$(cd "${2:?--repo needs a directory}" && pwd); shift ;;
    --rebuild) rebuild=true ;;
    --keep) keep=true ;;
    --shell) shell=true ;;
    --cpus) cpus=${2:?--cpus needs a number}; shift ;;
    --command) command=${2:?--command needs a command}; shift ;;
    --clone-dir) clone_dir=${2:?--clone-dir needs a path}; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) die "unknown option $1 (see --help)" ;;
    *) ref=$1 ;;
  esac
  shift
done

# Each README command in a root of its own: run this script once a command.
if $readme; then
  status=0
  for readme_command in 'bash scripts/demo.sh' 'bash scripts/run-tests.sh'; do
    args=(--suite "$SUITE" --cpus "$cpus" --clone-dir "$clone_dir" --repo "$repo" --command "$readme_command")
    $rebuild && args+=(--rebuild) # the base is made anew once, not once a command
    $keep && args+=(--keep)
    rebuild=false
    bash "$0" "${args[@]}" "$ref" || { status=$?; break; }
  done
  exit "$status"
fi

[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, mount, pivot_root): sudo bash $0 $*"
for tool in debootstrap chroot unshare pivot_root mount umount tar git flock taskset; do
  command -v "$tool" >/dev/null || die "needs $tool on this machine (apt-get install debootstrap util-linux)"
done

# Its own mount namespace: nothing mounted here can show on the host, and
# the kernel drops whatever is left should this script be killed.
if [ -z "${WJ_CLEAN_ROOT_IN_NAMESPACE:-}" ]; then
  export WJ_CLEAN_ROOT_IN_NAMESPACE=1
  args=(--suite "$SUITE" --repo "$repo" --cpus "$cpus" --command "$command" --clone-dir "$clone_dir")
  $rebuild && args+=(--rebuild)
  $keep && args+=(--keep)
  $shell && args+=(--shell)
  exec unshare --mount --propagation private bash "$0" "${args[@]}" "$ref"
fi

commit=$(git -C "$repo" rev-parse --verify --quiet "$ref^{commit}") || die "no commit $ref in $repo"
mkdir -p "$CACHE/archives-$SUITE" "$CACHE/logs"
base_tar=$CACHE/base-$SUITE.tar
base_stamp=$CACHE/base-$SUITE.stamp
# Bump the recipe number when MakeBase changes, so that old bases are remade.
stamp_text="recipe 2; $SUITE minbase; $MIRROR; $SECURITY_MIRROR; $BASE_PACKAGES"

# ------------------------------------------------------------ the base root
MakeBase() {
  local dir
  rm -rf "$CACHE"/base-"$SUITE"-?????? # left by an interrupted maker; the lock is ours
  dir=$(mktemp -d "$CACHE/base-$SUITE-XXXXXX")
  chmod 755 "$dir" # the root's /: mktemp's 0700 would shut out every other user
  say "making the base root in $dir (debootstrap, some minutes)"
  debootstrap --variant=minbase "$SUITE" "$dir" "$MIRROR" >"$CACHE/logs/debootstrap-$SUITE.log" 2>&1 ||
    { tail -n 30 "$CACHE/logs/debootstrap-$SUITE.log" >&2; rm -rf "$dir"; die "debootstrap failed"; }
  cat >"$dir/etc/apt/sources.list" <<EOF
deb $MIRROR $SUITE main
deb $MIRROR $SUITE-updates main
deb $SECURITY_MIRROR $SUITE-security main
EOF
  # No services start inside the root, as in a container image: a daemon
  # would outlive the run and hold the host's ports.
  printf '#!/bin/sh\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
  chmod 755 "$dir/usr/sbin/policy-rc.d"
  cp /etc/resolv.conf "$dir/etc/resolv.conf"
  mount -t proc proc "$dir/proc"
  mount --bind /dev "$dir/dev"
  # shellcheck disable=SC2086 # the list is words
  if ! chroot "$dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
      sh -c "apt-get update -qq && apt-get upgrade -y -qq && apt-get install -y -qq --no-install-recommends $BASE_PACKAGES && apt-get clean" \
      >"$CACHE/logs/base-packages-$SUITE.log" 2>&1; then
    umount "$dir/dev" "$dir/proc"
    tail -n 30 "$CACHE/logs/base-packages-$SUITE.log" >&2
    rm -rf "$dir"
    die "installing the base packages failed"
  fi
  umount "$dir/dev" "$dir/proc"
  # The package lists stay, as on an installed machine.
  rm -rf "$dir"/tmp/* "$dir"/root/.cache
  tar -C "$dir" --numeric-owner -cf "$base_tar.new" .
  rm -rf "$dir"
  mv "$base_tar.new" "$base_tar"
  echo "$stamp_text" >"$base_stamp"
  say "base root kept as $base_tar ($(du -h "$base_tar" | cut -f1))"
}

exec 9>"$CACHE/lock-$SUITE"
flock 9 # one base maker at a time; runs then share the tarball
if $rebuild || [ ! -f "$base_tar" ] || [ "$(cat "$base_stamp" 2>/dev/null)" != "$stamp_text" ] ||
    [ -n "$(find "$base_tar" -mtime +"$MAX_AGE_DAYS")" ]; then
  $rebuild && rm -rf "${CACHE:?}/archives-$SUITE" && mkdir -p "$CACHE/archives-$SUITE"
  MakeBase
fi
# Roots of runs that were killed outright: nobody holds their lock.  Their
# mounts went with their mount namespace.
for stale in "$CACHE"/run-??????; do
  [ -d "$stale" ] || continue
  if flock -n "$stale.lock" true 2>/dev/null && ! grep -q " ${stale}[/ ]" /proc/self/mounts; then
    say "removing $stale, left by a run that was killed"
    rm -rf "$stale" "$stale.lock" "$stale.status" "$stale.ns"
  fi
done
# ------------------------------------------------------------ this run
# (Paths under the cache must not hold spaces: mounts are found by path.)
# Made and locked while the sweep above is shut out.
root=$(mktemp -d "$CACHE/run-XXXXXX")
chmod 755 "$root"
exec 8>"$root.lock"
flock 8 # held while this run lives
flock -u 9
exec 9>&-
log=$CACHE/logs/run-$SUITE-$(date +%Y%m%d-%H%M%S)-${commit:0:12}-$$.log

# Whatever the run left running in the root (a scheduler a test did not
# stop) holds its mounts and the log's pipe: ends those processes, each by
# its id.
KillLeftovers() {
  local proc ns
  ns=$(cat "$root.ns" 2>/dev/null || echo none)
  for proc in /proc/[0-9]*; do
    if [ "$(readlink "$proc/ns/mnt" 2>/dev/null)" = "$ns" ]; then
      kill -KILL "${proc#/proc/}" 2>/dev/null || true
    fi
  done
}

# shellcheck disable=SC2317 # run by the trap
Cleanup() {
  local status=$?
  KillLeftovers
  # Deepest mount first, including any that the tests made themselves.
  local target
  for target in $(awk -v r="$root" '$2 == r || index($2, r "/") == 1 {print $2}' /proc/self/mounts | sort -r); do
    umount "$target" 2>/dev/null || umount -l "$target" || say "could not unmount $target"
  done
  # What this run downloaded, for the next one.
  cp -ln "$root"/var/cache/apt/archives/*.deb "$CACHE/archives-$SUITE/" 2>/dev/null || true
  if $keep; then
    say "root kept in $root"
  elif awk -v r="$root" 'index($2, r) == 1 {found = 1} END {exit !found}' /proc/self/mounts; then
    say "mounts remain under $root; not removing it"
  else
    rm -rf "$root" "$root.lock" "$root.status" "$root.ns"
  fi
  exit "$status"
}
trap Cleanup EXIT
trap 'exit 130' INT TERM HUP

started=$(date +%s)
say "unpacking a fresh root into $root"
tar -C "$root" --numeric-owner -xf "$base_tar"
chmod 755 "$root" # whatever the tarball says of its top
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp /etc/hosts "$root/etc/hosts"
cp -l "$CACHE"/archives-"$SUITE"/*.deb "$root/var/cache/apt/archives/" 2>/dev/null || true

mount -t proc proc "$root/proc"
mount -t sysfs -o ro sysfs "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
mount -t tmpfs -o mode=1777,nosuid,nodev tmp "$root/tmp"

say "cloning $ref (${commit:0:12}) from $repo"
mkdir -p "$(dirname "$root$clone_dir")"
git clone --quiet --no-hardlinks "$repo" "$root$clone_dir"
git -C "$root$clone_dir" cat-file -e "$commit^{commit}" 2>/dev/null ||
  die "${commit:0:12} is on no branch or tag of $repo, so a clone lacks it"
git -C "$root$clone_dir" checkout --quiet --detach "$commit"
git -C "$root$clone_dir" remote remove origin

# The CPUs limited so that nproc (and so every -j and ctest -j) sees only
# those.
cpu_set=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | while IFS=- read -r a b; do seq "$a" "${b:-$a}"; done |
  head -n "$cpus" | paste -sd,)

# Runs a command in the root as a fresh machine's root shell would: no
# locale, the standard PATH.  Not a chroot: the kernel refuses user
# namespaces (Chromium's sandbox, for one) to a chrooted process, so the
# root becomes the root of a mount namespace of the run's own, whose id is
# kept for Cleanup to find what is left running.
# shellcheck disable=SC2016 # expanded by the inner shell
RunInRoot() { # shell command, run from the clone
  taskset -c "$cpu_set" unshare --mount --propagation private /bin/sh -c '
    root=$1 clone=$2 command=$3
    readlink /proc/self/ns/mnt >"$root.ns"
    mount --rbind "$root" "$root"
    cd "$root"
    pivot_root . mnt
    cd /
    umount -l /mnt
    exec /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" USER=root LOGNAME=root \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      bash -c "cd $clone && $command"' sh "$root" "$clone_dir" "$1" 8>&-
}

say "running '$command' in the clean root on CPUs $cpu_set; log: $log"
# In the background, so that a signal to this script is handled at once
# (bash would hold its trap until a foreground command ends).
{
  status=0
  RunInRoot "$command" 2>&1 || status=$?
  echo "$status" >"$root.status"
  KillLeftovers
} | tee "$log" &
wait $! || true
status=$(cat "$root.status" 2>/dev/null || echo 1)
elapsed=$(($(date +%s) - started))
if [ "$status" -eq 0 ]; then
  say "passed on $SUITE: '$command' on ${commit:0:12} in $((elapsed / 60)) min $((elapsed % 60)) s"
else
  say "FAILED on $SUITE (status $status): '$command' on ${commit:0:12} after $((elapsed / 60)) min $((elapsed % 60)) s; log: $log"
fi
if $shell; then
  say "shell in the root (exit to unmount)"
  RunInRoot 'exec bash -i' || true
fi
exit "$status"
