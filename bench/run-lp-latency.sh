#!/usr/bin/env bash
# How long a shop waits for a receipt: lp to the last byte at a printer on a
# socket queue, through a private cupsd on loopback (wj_bench_lp_latency,
# which uses the end-to-end tests' helpers), for samples/receipt.pdf.
#
#   bench/run-lp-latency.sh                   three receipts, the 80 mm PPD
#   bench/run-lp-latency.sh --snmp-supplies   the same with *cupsSNMPSupplies: True
#
# Environment: RECEIPTS (default 3), BENCH_DIR (build directory; default
# build-bench-lp; a build with the tests, such as build, will do), JOBS
# (parallel build jobs; default all CPUs).  Times are printed, never judged;
# exit 1 only when a job fails.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BENCH_DIR:-build-bench-lp}
# An existing build keeps its own configuration.
if [ ! -e "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWJ_BUILD_TESTS=ON >/dev/null
fi
cmake --build "$BUILD" -j"${JOBS:-$(nproc)}" --target wj_bench_lp_latency rastertowj5300pos >/dev/null
"$BUILD/bench/wj_bench_lp_latency" "$@" "${RECEIPTS:-3}"
