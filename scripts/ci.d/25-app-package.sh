#!/usr/bin/env bash
# The printer application's Debian package (built by the packaging stage
# beside the filter's): its files and modes, its dependencies, a systemd
# unit that nothing enables or starts, and a packaged program that runs.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD=build-package
fail() { echo "25-app-package: $*" >&2; exit 1; }
pkg-config --exists pappl || { echo "25-app-package: PAPPL is not installed (scripts/deps/app.txt)" >&2; exit 1; }
WORK=$(mktemp -d /tmp/wj5300pos-app-package-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

if ! ls "$BUILD"/wj5300pos-printer-app_*.deb >/dev/null 2>&1; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DWJ_BUILD_TESTS=OFF >/dev/null
  cmake --build "$BUILD" -j"$(nproc)"
  (cd "$BUILD" && cpack -G DEB >/dev/null)
fi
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
for need in libpappl1 ghostscript; do
  grep -q "$need" <<<"$depends" || fail "does not depend on $need"
done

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
mkdir -p "$WORK/home" "$WORK/spool"
drivers=$(HOME=$WORK/home TMPDIR=$WORK "$WORK/root/usr/bin/wj5300pos-printer-app" drivers \
  -o spool-directory="$WORK/spool" -o log-file="$WORK/log")
echo "$drivers"
grep -q '^wj5300pos_80mm ' <<<"$drivers" && grep -q '^wj5300pos_58mm ' <<<"$drivers" \
  || fail "the packaged program does not list both drivers"
echo "--- app package stage passed: $(basename "$deb")"
