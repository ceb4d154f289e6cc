#!/usr/bin/env bash
# Benchmark of the printer application: the server's CPU per receipt for
# 1-bit PWG raster against the filter's CPU for the same paper (the target
# is at most twice), the same for 8-bit grey PWG raster, and the server's
# peak memory for a short and a 4.9 m receipt (it should not grow with the
# receipt's length).
#
#   bench/run-app-bench.sh            full run, a minute or so
#   bench/run-app-bench.sh --quick    few receipts (a smoke test)
#
# Environment: RECEIPTS (receipts per measurement; default 300), RUNS (filter
# runs, medians taken; default 15), BENCH_DIR (build and scratch directory;
# default build-bench-app).  The server runs on a free loopback port with
# private state, as the user nobody when started as root.  Results go to
# standard output and to $BENCH_DIR/app-bench-results.md.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

RECEIPTS=${RECEIPTS:-300}
RUNS=${RUNS:-15}
LONG_LINES=39000 # 4.88 m at 203 dpi, inside the 5 m roll maximum
if [ "${1:-}" = "--quick" ]; then
  RECEIPTS=20
  RUNS=3
  LONG_LINES=8000
fi
BUILD=${BENCH_DIR:-$ROOT/build-bench-app}
mkdir -p "$BUILD"
BUILD=$(cd "$BUILD" && pwd)
RESULTS=$BUILD/app-bench-results.md

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWJ_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target wj5300pos-printer-app rastertowj5300pos wj_bench_genraster \
  wj_bench_topwg wj_bench_measure >/dev/null
APP=$BUILD/app/wj5300pos-printer-app
FILTER=$BUILD/src/filter/rastertowj5300pos
GEN=$BUILD/bench/wj_bench_genraster
TOPWG=$BUILD/bench/wj_bench_topwg
MEASURE=$BUILD/bench/wj_bench_measure

WORK=$(mktemp -d /tmp/wj5300pos-app-bench-XXXXXX)
SERVER_PID=
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
chmod 755 "$WORK"

# ------------------------------------------------------------------ inputs
cp samples/receipt.ras "$WORK/sample.ras"
"$GEN" receipt 576 "$LONG_LINES" plain 203 "$WORK/long.ras"
for name in sample long; do
  "$TOPWG" "$WORK/$name.ras" "$WORK/$name-black1.pwg"
  "$TOPWG" --grey "$WORK/$name.ras" "$WORK/$name-sgray8.pwg"
done
chmod 644 "$WORK"/*
# The server runs a copy: as nobody it may not enter a build tree in a home
# that only its owner can enter.
cp "$APP" "$WORK/wj5300pos-printer-app"
APP=$WORK/wj5300pos-printer-app

# ------------------------------------------------------------------ server
RUN_AS=()
if [ "$(id -u)" -eq 0 ]; then RUN_AS=(setpriv --reuid=nobody --regid=nogroup --clear-groups); fi

FreePort() {
  local port
  for port in $(seq 18100 18999); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  return 1
}

StartServer() { # a fresh server with a printer "bench" on a file device that discards
  local state=$WORK/state-$RANDOM
  mkdir -p "$state/home" "$state/tmp" "$state/spool"
  chmod -R 777 "$state"
  PORT=$(FreePort)
  "${RUN_AS[@]}" env HOME="$state/home" TMPDIR="$state/tmp" XDG_CONFIG_HOME="$state/home" \
    "$APP" server -o server-port="$PORT" -o log-level=warn -o log-file="$state/tmp/server.log" \
    -o spool-directory="$state/spool" &
  SERVER_PID=$!
  local i
  for i in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break
    sleep 0.1
  done
  "${RUN_AS[@]}" env HOME="$state/home" TMPDIR="$state/tmp" XDG_CONFIG_HOME="$state/home" \
    "$APP" add -d bench -m wj5300pos_80mm -v file:///dev/null
}

StopServer() {
  kill "$SERVER_PID"
  wait "$SERVER_PID" 2>/dev/null || true
  SERVER_PID=
}

ServerTicks() { # user + system clock ticks of the server so far
  awk '{print $14 + $15}' "/proc/$SERVER_PID/stat"
}

PeakKiB() {
  awk '/^VmHWM:/ {print $2}' "/proc/$SERVER_PID/status"
}

PrintReceipts() { # file lines count: count jobs from one ipptool process
  local file=$1 lines=$2 count=$3 i
  local length=$(((lines * 2540 + 202) / 203))
  local tests=$WORK/print-$count.test
  for ((i = 0; i < count; ++i)); do cat "$ROOT/bench/print-pwg.test"; done >"$tests"
  ipptool -d width=8000 -d length="$length" -f "$file" \
    "ipp://127.0.0.1:$PORT/ipp/print/bench" "$tests" >/dev/null
}

TICK=$(getconf CLK_TCK)
ServerCpuPerReceipt() { # file lines -> milliseconds
  local before after
  PrintReceipts "$1" "$2" 5 # warm up: first connection, first job
  before=$(ServerTicks)
  PrintReceipts "$1" "$2" "$RECEIPTS"
  after=$(ServerTicks)
  awk -v t=$((after - before)) -v n="$RECEIPTS" -v hz="$TICK" 'BEGIN {printf "%.3f", 1000 * t / hz / n}'
}

FilterCpu() { # file -> milliseconds, median
  PPD=$ROOT/ppd/wj5300pos.ppd "$MEASURE" "$RUNS" "$1" "$FILTER" 1 user title 1 "" |
    awk '{printf "%.3f", 1000 * $1}'
}

# ------------------------------------------------------------------ measure
StartServer
sample_lines=$(head -c 1800 "$WORK/sample.ras" | od -An -j 380 -N 4 -tu4 | tr -d ' ')
app_black=$(ServerCpuPerReceipt "$WORK/sample-black1.pwg" "$sample_lines")
app_grey=$(ServerCpuPerReceipt "$WORK/sample-sgray8.pwg" "$sample_lines")
long_black=$(ServerCpuPerReceipt "$WORK/long-black1.pwg" "$LONG_LINES")
StopServer
filter_sample=$(FilterCpu "$WORK/sample.ras")
filter_long=$(FilterCpu "$WORK/long.ras")

StartServer
PrintReceipts "$WORK/sample-black1.pwg" "$sample_lines" 3
peak_short=$(PeakKiB)
StopServer
StartServer
PrintReceipts "$WORK/long-black1.pwg" "$LONG_LINES" 3
peak_long=$(PeakKiB)
StopServer

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "n/a"}'; }
{
  echo "# Printer application benchmark"
  echo
  echo "$(date -u +%Y-%m-%dT%H:%MZ), $(nproc) CPUs, $RECEIPTS receipts per server figure, filter medians of $RUNS runs."
  echo "Server CPU is the server process's user + system time over the receipts, divided by their number"
  echo "(IPP, PWG decompression, crop, encoder, device); the filter's is its whole run on the CUPS raster."
  echo
  echo "| receipt | input | server CPU per receipt (ms) | filter CPU (ms) | ratio (target <= 2) |"
  echo "|---|---|---|---|---|"
  echo "| sample, $sample_lines lines | PWG black_1 | $app_black | $filter_sample | $(ratio "$app_black" "$filter_sample") |"
  echo "| sample, $sample_lines lines | PWG sgray_8 | $app_grey | $filter_sample | $(ratio "$app_grey" "$filter_sample") |"
  echo "| long, $LONG_LINES lines | PWG black_1 | $long_black | $filter_long | $(ratio "$long_black" "$filter_long") |"
  echo
  echo "| server peak memory (VmHWM) | KiB |"
  echo "|---|---|"
  echo "| after 3 sample receipts | $peak_short |"
  echo "| after 3 receipts of $LONG_LINES lines | $peak_long |"
} | tee "$RESULTS"
