#!/usr/bin/env bash
# The packages of every supported Debian release install there.  Builds
# both packages for amd64, arm64 and armhf against Debian 12 (bookworm) and
# Debian 13 (trixie) libraries (scripts/package.sh ARCH RELEASE: the
# machine's own release here, the other in a root of that release), then
# for each release:
#   - lintian of that release finds no errors in any of its packages;
#   - in a fresh minimal root of that release with arm64 and armhf added to
#     dpkg, `apt-get install -s ./PACKAGE` of each package succeeds: apt
#     finds every dependency, for the package's own architecture, in that
#     release's archive;
#   - each application package's program still exports the functions it
#     hooks (scripts/lib/deb-checks.sh).
# And, to show that the install check can fail: bookworm's armhf packages
# do not install on trixie, whose armhf libraries (libcups2t64 and the
# rest) provide no old name.
#
# The roots (scripts/lib/release-root.sh) are made the first time, with
# the network, and kept under /var/tmp; JOBS sets the builds' parallelism.
# Build folders: build-deb-RELEASE-ARCH/.
set -euo pipefail
cd "$(dirname "$0")/../.."

started=$(date +%s)
fail() { echo "37-release-packages: $*" >&2; exit 1; }
section() { echo "--- $* ($(($(date +%s) - started)) s)"; }
bash scripts/install-deps.sh package
. scripts/lib/release-root.sh
. scripts/lib/deb-checks.sh

releases=(bookworm trixie)
arches=(amd64 arm64 armhf)
host=$(HostRelease)
LOGS=build-ci-release-packages
rm -rf "$LOGS"
mkdir -p "$LOGS"

for release in "${releases[@]}"; do
  section "$release packages"
  for arch in "${arches[@]}"; do
    log=$LOGS/package-$release-$arch.log
    bash scripts/package.sh "$arch" "$release" >"$log" 2>&1 || { tail -n 40 "$log"; fail "package.sh $arch $release failed"; }
    grep '^package: build\|^  Depends' "$log"
  done
done

# The packages of a release, as paths from here.
debs_of() { ls build-deb-"$1"-*/*.deb; }
for release in "${releases[@]}"; do
  # shellcheck disable=SC2207 # no spaces in these paths
  debs=($(debs_of "$release"))
  [ ${#debs[@]} -eq $((2 * ${#arches[@]})) ] || fail "expected two packages per architecture for $release: ${debs[*]}"
  for deb in "${debs[@]}"; do
    case $(dpkg-deb -f "$deb" Version) in
      *~deb12) [ "$release" = bookworm ] ;;
      *~deb13) [ "$release" = trixie ] ;;
      *) false ;;
    esac || fail "$deb: version $(dpkg-deb -f "$deb" Version) does not name $release"
  done

  section "$release: lintian"
  if [ "$release" = "$host" ]; then
    LintianNoErrors "${debs[@]}" || fail "lintian finds errors in $release's packages"
  else
    ReleaseRootRun "$release" build ". scripts/lib/deb-checks.sh && LintianNoErrors ${debs[*]}" ||
      fail "lintian finds errors in $release's packages"
  fi

  section "$release: apt-get install -s in a fresh $release root with arm64 and armhf"
  check=("${debs[@]}")
  # bookworm's armhf packages: their libcups2:armhf is not in trixie.
  if [ "$release" = trixie ]; then
    for deb in build-deb-bookworm-armhf/*.deb; do check+=("!$deb"); done
  fi
  ReleaseRootRun "$release" base ". scripts/lib/deb-checks.sh && AptCanInstall ${check[*]}" || fail "$release's packages do not all install on $release"

  for deb in "${debs[@]}"; do
    [ "$(dpkg-deb -f "$deb" Package)" = wj5300pos-printer-app ] || continue
    dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/wj5300pos-printer-app >"$LOGS/app"
    CheckExportedHooks "$LOGS/app" || fail "$deb: the program lacks hooks"
    echo "$(basename "$deb"): exports $APP_HOOKED_SYMBOLS"
  done
done
echo "--- release packages passed in $(($(date +%s) - started)) s"
