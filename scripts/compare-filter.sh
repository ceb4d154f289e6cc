#!/usr/bin/env bash
# Runs two builds of the filter on the same inputs and option sets and
# compares everything an observer sees: stdout, stderr, the size of every
# write to either and the exit status.  For checking that a change left the
# output as it was:
#
#   bash scripts/compare-filter.sh OLD_FILTER NEW_FILTER [RASTER ...]
#
# Without rasters: the sample receipt and benchmark-style inputs written by
# the build's wj_bench_genraster (BUILD, default build).  Needs strace.
set -euo pipefail
cd "$(dirname "$0")/.."
OLD=$1 NEW=$2
shift 2
BUILD=${BUILD:-build}
WORK=$(mktemp -d /tmp/wj5300pos-compare-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

rasters=("$@")
if [ ${#rasters[@]} -eq 0 ]; then
  rasters=(samples/receipt.ras)
  GEN=$BUILD/bench/wj_bench_genraster
  cmake --build "$BUILD" --target wj_bench_genraster >/dev/null
  for input in "receipt 576 30000 plain" "receipt 576 30000 compressed" "dense 576 6000 plain" \
              "dense 384 6000 compressed" "receipt 640 3000 plain" "receipt 832 3000 compressed"; do
    read -r kind dots lines mode <<<"$input"
    f=$WORK/$kind-$dots-$lines-$mode.ras
    "$GEN" "$kind" "$dots" "$lines" "$mode" 203 "$f"
    rasters+=("$f")
  done
fi

optionSets=(
  ""
  "zelCutPosition=0 zelCutDoc=1 zelCutPage=2 zelTopOfForm=45"
  "zelCutPosition=1 zelCutDoc=4 zelBuzzer=1 zelBuzPattern=3 zelBuzRepeat=5 zelDrawer1=1 zelDrawer2=2"
  "zelCutPosition=3 zelCutDoc=2 zelBuzzer=2 zelBuzPattern=0 zelDrawer2=1 zelTimeOfPulseDrawer2=250"
  "PageSize=80x150mm zelCutPage=1"
)
ppds=(ppd/*.ppd)

# One run: stdout, stderr, status and the sizes of the writes to fd 1 and 2.
run() {
  local filter=$1 raster=$2 options=$3 out=$4
  set +e
  PPD=$ppd strace -qq -f -e trace=write -e signal=none -o "$out.trace" \
    "$filter" 1 user title 1 "$options" "$raster" >"$out.stdout" 2>"$out.stderr"
  echo $? >"$out.status"
  set -e
  grep -E '^([0-9]+ +)?write\(1,' "$out.trace" | sed -E 's/.*= ([0-9-]+)$/\1/' >"$out.writes" || true
  grep -E '^([0-9]+ +)?write\(2,' "$out.trace" | sed -E 's/.*= ([0-9-]+)$/\1/' >"$out.errwrites" || true
  rm -f "$out.trace"
}

failed=0 cases=0
for ppd in "${ppds[@]}"; do
  for raster in "${rasters[@]}"; do
    for options in "${optionSets[@]}"; do
      cases=$((cases + 1))
      run "$OLD" "$raster" "$options" "$WORK/old"
      run "$NEW" "$raster" "$options" "$WORK/new"
      for part in stdout stderr status writes errwrites; do
        if ! cmp -s "$WORK/old.$part" "$WORK/new.$part"; then
          echo "DIFFERS ($part): $(basename "$ppd") $(basename "$raster") options '$options'"
          failed=1
        fi
      done
    done
  done
done
[ $failed -eq 0 ] && echo "identical: $cases runs (stdout, write sizes, stderr, stderr write sizes, status)"
exit $failed
