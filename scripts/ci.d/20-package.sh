#!/usr/bin/env bash
# Packaging stage: install into a private root, PPDs that cupstestppd
# passes without errors or warnings, uninstall (and its refusal to remove a
# Debian package's files), and the Debian package with the right files,
# modes, dependencies, maintainer script and PPD updater.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD=build-release
WORK=$(mktemp -d /tmp/wj5300pos-package-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "20-package: $*" >&2; exit 1; }
# The build (the top level configures app/ too), cupstestppd, the package tools.
bash scripts/install-deps.sh core preview app e2e package
. scripts/lib/deb-checks.sh

cmake --preset release >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

serverbin=$(cups-config --serverbin)
filter=${serverbin#/}/filter/rastertowj5300pos
testpage=${serverbin#/}/filter/wj5300pos-testpage
ppd_dir=usr/share/ppd/wj5300pos
ppds="wj5300pos.ppd wj5300pos-58mm.ppd"
updater=usr/share/cups/ppd-updaters/printer-driver-wj5300pos.ppd-updater

echo "--- install into a private root"
ROOT=$WORK/root
DESTDIR=$ROOT cmake --install "$BUILD"
[ -x "$ROOT/$filter" ] || fail "filter not installed at /$filter"
[ "$(stat -c %a "$ROOT/$filter")" = 755 ] || fail "filter mode is $(stat -c %a "$ROOT/$filter"), not 755"
[ "$(stat -c %a "$ROOT/$testpage" 2>/dev/null)" = 755 ] || fail "test page program not installed at /$testpage as 0755"
for name in $ppds; do
  [ -f "$ROOT/$ppd_dir/$name" ] || fail "PPD not installed at /$ppd_dir/$name"
done
[ "$(ls "$ROOT/$ppd_dir")" = "$(tr ' ' '\n' <<<"$ppds" | sort)" ] || fail "/$ppd_dir holds $(ls "$ROOT/$ppd_dir")"
[ -f "$ROOT/$updater" ] || fail "PPD updater not installed at /$updater"

echo "--- cupstestppd, every PPD"
for name in $ppds; do
  report=$(cupstestppd -W all -R "$ROOT" -v "$ROOT/$ppd_dir/$name") || { echo "$report"; fail "cupstestppd found errors in $name"; }
  if grep -q 'WARN' <<<"$report"; then echo "$report"; fail "cupstestppd warns about $name"; fi
  echo "$ppd_dir/$name: PASS, no warnings"
done

echo "--- uninstall"
DESTDIR=$ROOT cmake --build "$BUILD" --target uninstall >/dev/null
[ -z "$(find "$ROOT" -type f)" ] || fail "uninstall left files behind: $(find "$ROOT" -type f)"

# Without DESTDIR a file that a Debian package owns stops the uninstall
# before anything is removed.  Run as nobody, so that a fault here cannot
# take a system file away.
if [ "$(id -u)" -eq 0 ] && command -v dpkg-query >/dev/null; then
  owned=$(command -v dpkg-query)
  owner=$(dpkg-query -S "$owned" | cut -d: -f1)
  chmod 755 "$WORK"
  mkdir "$WORK/mine"
  touch "$WORK/mine/leftover"
  chown -R nobody "$WORK/mine"
  # nobody reads the script from here: the checkout may be in a home that
  # only its owner can enter.
  cp packaging/Uninstall.cmake "$WORK/Uninstall.cmake"
  printf '%s\n' "$WORK/mine/leftover" "$owned" > "$WORK/manifest"
  if out=$(setpriv --reuid=nobody --regid=nogroup --clear-groups \
      cmake -DMANIFEST="$WORK/manifest" -P "$WORK/Uninstall.cmake" 2>&1); then
    fail "uninstall went ahead over $owned, which $owner owns"
  fi
  grep -q "Not removing anything" <<<"$out" && grep -q "$owned (package $owner)" <<<"$out" \
    || { echo "$out"; fail "uninstall's refusal does not name $owned and $owner"; }
  [ -e "$WORK/mine/leftover" ] && [ -e "$owned" ] || fail "uninstall removed files although it refused"
  # Files of no package go as before.
  printf '%s\n' "$WORK/mine/leftover" > "$WORK/manifest"
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
    cmake -DMANIFEST="$WORK/manifest" -P "$WORK/Uninstall.cmake" >/dev/null
  [ ! -e "$WORK/mine/leftover" ] || fail "uninstall kept a file of no package"
  echo "uninstall refuses $owned ($owner) and removes files of no package"
fi

echo "--- Debian package"
rm -f "$BUILD"/printer-driver-wj5300pos_*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
deb=$(ls "$BUILD"/printer-driver-wj5300pos_*.deb)
dpkg-deb -c "$deb" | tee "$WORK/contents"
for path in "$filter" "$testpage"; do
  grep -Eq "^-rwxr-xr-x root/root .* \./$path\$" "$WORK/contents" || fail "package lacks /$path as root's 0755"
done
for path in $(printf "$ppd_dir/%s " $ppds) "$updater"; do
  grep -Eq "^-rw-r--r-- root/root .* \./$path\$" "$WORK/contents" || fail "package lacks /$path as root's 0644"
done
if awk '{print $6}' "$WORK/contents" | grep -Ev '^\./usr(/|$)'; then fail "package has files outside /usr"; fi
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# libcups by this release's name for it (libcups2, or libcups2t64 on
# Debian 13): the package that holds libcups.so.2 here.
libcups=$(LibraryPackage libcups.so.2 "$(dpkg --print-architecture)") || fail "libcups is not installed"
for need in "$libcups" ghostscript cups-filters; do
  grep -qx -- "$need" <(DependsNames "$depends") || fail "package does not depend on $need"
done
# Its dependencies are satisfiable here (dpkg needs root for its lock).
if [ "$(id -u)" -eq 0 ]; then
  dpkg --dry-run -i "$deb" >/dev/null || fail "dpkg would not install the package"
fi
# What the package ships must itself pass, filter included.
dpkg-deb -x "$deb" "$WORK/unpacked"
for name in $ppds; do
  cupstestppd -W all -R "$WORK/unpacked" "$WORK/unpacked/$ppd_dir/$name" >/dev/null || fail "packaged $name fails cupstestppd"
done
# The cups package's trigger picks this driver's PPDs out of lpinfo -m by
# DRIVER_REGEXP; there a PPD in /usr/share/ppd/<path> is lsb/usr/<path>.
( . "$WORK/unpacked/$updater"
  for name in $ppds; do
    grep -Eq "$DRIVER_REGEXP" <<<"lsb/usr/${ppd_dir#usr/share/ppd/}/$name WJ-5300 POS" \
      || fail "the PPD updater's DRIVER_REGEXP '$DRIVER_REGEXP' misses $name"
  done
  [ -n "$GENNICKNAME_REGEXP" ] || fail "the PPD updater has no GENNICKNAME_REGEXP" )
dpkg-deb -e "$deb" "$WORK/control"
[ -x "$WORK/control/postinst" ] && sh -n "$WORK/control/postinst" || fail "package has no usable postinst"
PPD=$WORK/unpacked/$ppd_dir/wj5300pos.ppd "$WORK/unpacked/$filter" 1 user sample 1 "" samples/receipt.ras \
  > "$WORK/receipt.out" 2> "$WORK/receipt.err" || { cat "$WORK/receipt.err"; fail "packaged filter failed"; }
[ "$(head -c 11 "$WORK/receipt.out" | od -An -tx1 | tr -d ' \n')" = 1b401d657543011d50cbcb ] \
  || fail "packaged filter's output does not start with the job start sequence"
echo "--- package stage passed: $(basename "$deb")"
