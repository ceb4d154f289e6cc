#!/usr/bin/env bash
# Cross check of the print geometry: builds the geometry check (no libcups)
# for this machine, aarch64 and armhf, runs the ARM builds under qemu-user, and
# requires the same results everywhere.  On aarch64 long double is binary128
# and on armhf plain double, so both run the integer emulation of the x87
# format; on x86-64 the x87 unit itself gives the reference.
#
#   bash scripts/ci.d/30-cross.sh               check
#   bash scripts/ci.d/30-cross.sh --regenerate  rewrite cross/ExpectedScale.inc (x86-64 only)
set -euo pipefail
cd "$(dirname "$0")/../.."

SWEEP_CASES=1000000

bash scripts/install-deps.sh core cross

# The cross-host, cross-aarch64 and cross-armhf presets (CMakePresets.json):
# the core and the check alone, static on ARM, with -ffp-contract=off so
# that the sweep's few floating-point steps do not become fused operations
# on one target and stay separate on another.
build_check() { # preset; prints the folder the check was built in
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j"$(nproc)" >/dev/null
  echo "build-$1/cross"
}
HOST=$(build_check cross-host)
AARCH64=$(build_check cross-aarch64)
ARMHF=$(build_check cross-armhf)

host_is_x86_64=false
[ "$(uname -m)" = x86_64 ] && host_is_x86_64=true

if $host_is_x86_64; then
  "$HOST/generate-expected" > "$HOST/ExpectedScale.inc"
  if [ "${1:-}" = --regenerate ]; then
    cp "$HOST/ExpectedScale.inc" cross/ExpectedScale.inc
    echo "cross: cross/ExpectedScale.inc rewritten"
    exit 0
  fi
  if ! cmp -s "$HOST/ExpectedScale.inc" cross/ExpectedScale.inc; then
    echo "cross: cross/ExpectedScale.inc differs from what the x87 unit gives now:" >&2
    diff cross/ExpectedScale.inc "$HOST/ExpectedScale.inc" | head -20 >&2 || true
    echo "cross: if the change is meant, run: bash scripts/ci.d/30-cross.sh --regenerate" >&2
    exit 1
  fi
elif [ "${1:-}" = --regenerate ]; then
  echo "cross: the table can only be recorded on x86-64" >&2
  exit 1
fi

run_target() { # name, then the command that runs it
  local name=$1
  shift
  echo "cross: $name"
  "$@"
}

run_target host "$HOST/geometry-check"
run_target aarch64 qemu-aarch64 "$AARCH64/geometry-check"
run_target armhf qemu-arm "$ARMHF/geometry-check"

if $host_is_x86_64; then
  reference=$("$HOST/geometry-check" --digest "$SWEEP_CASES")
  failed=0
  for target in aarch64 armhf; do
    qemu=qemu-aarch64 dir=$AARCH64
    [ "$target" = armhf ] && qemu=qemu-arm dir=$ARMHF
    digest=$($qemu "$dir/geometry-check" --digest "$SWEEP_CASES")
    if [ "$digest" = "$reference" ]; then
      echo "cross: $target sweep of $SWEEP_CASES cases equals x86-64 ($digest)"
    else
      echo "cross: $target sweep differs from x86-64 ($digest, want $reference); first differences:" >&2
      diff <("$HOST/geometry-check" --dump "$SWEEP_CASES") \
           <($qemu "$dir/geometry-check" --dump "$SWEEP_CASES") | head -20 >&2 || true
      failed=1
    fi
  done
  [ "$failed" -eq 0 ] || exit 1
else
  echo "cross: not on x86-64, so no x87 reference for the sweep; the recorded table has run"
fi
echo "cross: geometry identical on x86-64, aarch64 and armhf"
