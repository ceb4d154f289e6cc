#!/usr/bin/env bash
# The printer application's Debian package, built here from the current
# sources beside the filter's: its files and modes, its dependencies (and
# avahi-daemon recommended), a systemd unit that nothing enables or starts,
# a program that exports the libcups and PAPPL functions it hooks, and
# that runs.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD=build-package
fail() { echo "25-app-package: $*" >&2; exit 1; }
bash scripts/install-deps.sh core preview app package
. scripts/lib/deb-checks.sh
WORK=$(mktemp -d /tmp/wj5300pos-app-package-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# Never a package left from an earlier run: the build is brought up to
# date and packed again.
rm -f "$BUILD"/*.deb
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DWJ_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
(cd "$BUILD" && cpack -G DEB >/dev/null)
deb=$(ls "$BUILD"/wj5300pos-printer-app_*.deb)
dpkg-deb -c "$deb" | tee "$WORK/contents"
grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/wj5300pos-printer-app$' "$WORK/contents" \
  || fail "no /usr/bin/wj5300pos-printer-app as root's 0755"
grep -Eq '^-rw-r--r-- root/root .* \./usr/lib/systemd/system/wj5300pos-printer-app\.service$' "$WORK/contents" \
  || fail "no systemd unit as root's 0644"
if awk '{print $6}' "$WORK/contents" | grep -Ev '^\./usr(/|$)'; then fail "files outside /usr"; fi
if grep -q rastertowj5300pos "$WORK/contents"; then fail "the filter belongs to the other package"; fi

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# PAPPL by this release's name for it (libpappl1, or libpappl1t64 on
# Debian 13): the package that holds libpappl.so.1 here.
libpappl=$(LibraryPackage libpappl.so.1 "$(dpkg --print-architecture)") || fail "PAPPL is not installed"
for need in "$libpappl" ghostscript; do
  grep -qx -- "$need" <(DependsNames "$depends") || fail "does not depend on $need"
done
# Network printers are found and the printers advertised through Avahi.
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -qx avahi-daemon <(DependsNames "$recommends") || fail "does not recommend avahi-daemon: '$recommends'"
echo "Recommends: $recommends"

# Not enabled or started by the package: no maintainer scripts at all.
dpkg-deb -e "$deb" "$WORK/control"
for script in preinst postinst prerm postrm; do
  [ ! -e "$WORK/control/$script" ] || fail "has a $script script"
done
if [ "$(id -u)" -eq 0 ]; then
  dpkg --dry-run -i "$deb" >/dev/null || fail "dpkg would not install the package"
fi

# The packaged program lists its two drivers (with private folders, so that
# nothing lands in the system's).
dpkg-deb -x "$deb" "$WORK/root"
CheckExportedHooks "$WORK/root/usr/bin/wj5300pos-printer-app" || fail "the packaged program lacks hooks"
echo "exports $APP_HOOKED_SYMBOLS"
mkdir -p "$WORK/home" "$WORK/spool"
drivers=$(HOME=$WORK/home TMPDIR=$WORK "$WORK/root/usr/bin/wj5300pos-printer-app" drivers \
  -o spool-directory="$WORK/spool" -o log-file="$WORK/log")
echo "$drivers"
grep -q '^wj5300pos_80mm ' <<<"$drivers" && grep -q '^wj5300pos_58mm ' <<<"$drivers" \
  || fail "the packaged program does not list both drivers"
echo "--- app package stage passed: $(basename "$deb")"
