#!/usr/bin/env bash
# Benchmark of the preview tool (wj5300pos-view) on command streams of the
# largest size it takes: a receipt's bands, the widest bands, and streams of
# nothing but marks (cuts, drawer pulses, buzzers) at one row or at every
# row, which must cost about what other streams of their size cost.
#
#   bench/run-preview-bench.sh            16 MiB streams, 3 rounds, some minutes
#   bench/run-preview-bench.sh --quick    1 MiB streams, one round (a smoke test)
#
# Environment: RUNS (rounds; medians are taken), STREAM_BYTES (size of each
# stream), BENCH_DIR (build and cache directory; default build-bench),
# ALT_VIEW (a second build of the tool, measured beside the first).  Results
# go to standard output and to $BENCH_DIR/preview-bench-results.md.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

RUNS=${RUNS:-3}
STREAM_BYTES=${STREAM_BYTES:-16777216}
if [ "${1:-}" = "--quick" ]; then
  RUNS=1
  STREAM_BYTES=1048576
fi
BUILD=${BENCH_DIR:-$ROOT/build-bench}
INPUTS=$BUILD/bench-inputs
WORK=$BUILD/bench-work
RESULTS=$BUILD/preview-bench-results.md
mkdir -p "$INPUTS" "$WORK"

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWJ_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target wj5300pos-view wj_bench_genstream wj_bench_measure >/dev/null
VIEW=$BUILD/tools/wj5300pos-view
GEN=$BUILD/bench/wj_bench_genstream
MEASURE=$BUILD/bench/wj_bench_measure

KINDS=(receipt wide-bands feeds cuts-one-row cuts-per-row pulses-one-row)
VIEWS=("view:$VIEW")
[ -n "${ALT_VIEW:-}" ] && VIEWS+=("alt-view:$ALT_VIEW")

StreamFile() { # kind
  local f=$INPUTS/stream-$1-$STREAM_BYTES.bin
  if [ ! -s "$f" ] || [ "$GEN" -nt "$f" ]; then
    "$GEN" "$1" "$STREAM_BYTES" "$f.tmp"
    mv "$f.tmp" "$f"
  fi
  echo "$f"
}

# Width x height of a PNG, from its header.
PictureSize() { # png
  local words
  read -r -a words < <(od -An -tu1 -j16 -N8 "$1")
  echo "$(((words[0] << 24) | (words[1] << 16) | (words[2] << 8) | words[3]))x$(((words[4] << 24) | (words[5] << 16) | (words[6] << 8) | words[7]))"
}

{
  echo "# Preview tool benchmark"
  echo
  echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) CPUs, $(uname -sr)."
  echo "Streams of $STREAM_BYTES bytes; tool built RelWithDebInfo; CPU = user + sys, median of $RUNS runs;"
  echo "--png writes to /dev/null, --list to /dev/null. Exit 1: the paper is longer than the tool renders."
  echo
  echo "| Stream | Tool | picture px | --png CPU s | --png peak RSS KiB | --list CPU s | exit |"
  echo "|---|---|---:|---:|---:|---:|---:|"
} >"$RESULTS.tmp"
cat "$RESULTS.tmp"

for kind in "${KINDS[@]}"; do
  input=$(StreamFile "$kind")
  for v in "${VIEWS[@]}"; do
    name=${v%%:*} bin=${v#*:}
    "$bin" --png "$WORK/preview.png" "$input" 2>/dev/null || true
    size=$(PictureSize "$WORK/preview.png")
    read -r pngCpu _ _ _ pngRss pngStatus < <("$MEASURE" "$RUNS" "$input" "$bin" --png /dev/null)
    read -r listCpu _ _ _ _ listStatus < <("$MEASURE" "$RUNS" "$input" "$bin" --list)
    status=$pngStatus
    [ "$listStatus" = "$pngStatus" ] || status="$pngStatus/$listStatus"
    echo "| $kind | $name | $size | $pngCpu | $pngRss | $listCpu | $status |" | tee -a "$RESULTS.tmp"
  done
done
mv "$RESULTS.tmp" "$RESULTS"
echo
echo "Written to $RESULTS"
