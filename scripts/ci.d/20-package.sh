#!/usr/bin/env bash
# Packaging stage: install into a private root, a PPD that cupstestppd
# passes without errors or warnings, uninstall, and the Debian package with
# the right files, modes and dependencies.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD=build-release
WORK=$(mktemp -d /tmp/wj5300pos-package-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "20-package: $*" >&2; exit 1; }

cmake --preset release >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

serverbin=$(cups-config --serverbin)
filter=${serverbin#/}/filter/rastertowj5300pos
ppd=usr/share/ppd/wj5300pos/wj5300pos.ppd

echo "--- install into a private root"
ROOT=$WORK/root
DESTDIR=$ROOT cmake --install "$BUILD"
[ -x "$ROOT/$filter" ] || fail "filter not installed at /$filter"
[ "$(stat -c %a "$ROOT/$filter")" = 755 ] || fail "filter mode is $(stat -c %a "$ROOT/$filter"), not 755"
[ -f "$ROOT/$ppd" ] || fail "PPD not installed at /$ppd"

echo "--- cupstestppd"
report=$(cupstestppd -W all -R "$ROOT" -v "$ROOT/$ppd") || { echo "$report"; fail "cupstestppd found errors"; }
if grep -q 'WARN' <<<"$report"; then echo "$report"; fail "cupstestppd warns"; fi
echo "$ppd: PASS, no warnings"

echo "--- uninstall"
DESTDIR=$ROOT cmake --build "$BUILD" --target uninstall >/dev/null
[ ! -e "$ROOT/$filter" ] && [ ! -e "$ROOT/$ppd" ] || fail "uninstall left files behind"

echo "--- Debian package"
rm -f "$BUILD"/printer-driver-wj5300pos_*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
deb=$(ls "$BUILD"/printer-driver-wj5300pos_*.deb)
dpkg-deb -c "$deb" | tee "$WORK/contents"
grep -Eq "^-rwxr-xr-x root/root .* \./$filter\$" "$WORK/contents" || fail "package lacks /$filter as root's 0755"
grep -Eq "^-rw-r--r-- root/root .* \./$ppd\$" "$WORK/contents" || fail "package lacks /$ppd as root's 0644"
if awk '{print $6}' "$WORK/contents" | grep -Ev '^\./usr(/|$)'; then fail "package has files outside /usr"; fi
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for need in libcups2 ghostscript cups-filters; do
  grep -q "$need" <<<"$depends" || fail "package does not depend on $need"
done
# Its dependencies are satisfiable here (dpkg needs root for its lock).
if [ "$(id -u)" -eq 0 ]; then
  dpkg --dry-run -i "$deb" >/dev/null || fail "dpkg would not install the package"
fi
# What the package ships must itself pass, filter included.
dpkg-deb -x "$deb" "$WORK/unpacked"
cupstestppd -W all -R "$WORK/unpacked" "$WORK/unpacked/$ppd" >/dev/null || fail "packaged PPD fails cupstestppd"
PPD=$WORK/unpacked/$ppd "$WORK/unpacked/$filter" 1 user sample 1 "" samples/receipt.ras \
  > "$WORK/receipt.out" 2> "$WORK/receipt.err" || { cat "$WORK/receipt.err"; fail "packaged filter failed"; }
[ "$(head -c 11 "$WORK/receipt.out" | od -An -tx1 | tr -d ' \n')" = 1b401d657543011d50cbcb ] \
  || fail "packaged filter's output does not start with the job start sequence"
echo "--- package stage passed: $(basename "$deb")"
