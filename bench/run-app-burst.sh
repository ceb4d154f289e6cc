#!/usr/bin/env bash
# A rush at the printer application: clients at once sending receipts
# (command format and PWG raster, half each) to its printers, every job
# counted at fake socket printers.  Prints the table of bench/AppBurst.cpp
# for each load: wall time, jobs per second, server CPU, and whether each
# job printed once and completed (exit 1 when one did not).
#
#   bench/run-app-burst.sh            1 and 5 printers, 20 clients, 100 and 300 jobs
#   bench/run-app-burst.sh --quick    a small load (a smoke test)
#
# Environment: BENCH_DIR (build directory, built with the tests, whose
# harness it uses; default build-bench-burst).  Results also go to
# $BENCH_DIR/app-burst-results.md.
set -euo pipefail
cd "$(dirname "$0")/.."

LOADS=("1 20 100" "5 20 300")
if [ "${1:-}" = "--quick" ]; then
  LOADS=("2 4 20")
fi
BUILD=${BENCH_DIR:-build-bench-burst}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWJ_BUILD_TESTS=ON >/dev/null
cmake --build "$BUILD" -j"${JOBS:-6}" --target wj_bench_app_burst >/dev/null
RESULTS=$BUILD/app-burst-results.md

status=0
{
  echo "# Job bursts at the printer application"
  echo
  echo "$(date -u +%Y-%m-%dT%H:%MZ), $(nproc) CPUs. Each job retried on server-error-busy; wall time until every job ended."
  echo
} >"$RESULTS"
first=1
for load in "${LOADS[@]}"; do
  # A server that stops answering would hold the clients for ever.
  # shellcheck disable=SC2086
  if ! timeout 300 "$BUILD/bench/wj_bench_app_burst" $load >"$RESULTS.row"; then
    echo "| $load: a job did not print exactly once or did not complete, or the server stopped answering |" >>"$RESULTS.row"
    status=1
  fi
  if [ "$first" = 1 ]; then cat "$RESULTS.row"; else tail -n +3 "$RESULTS.row"; fi >>"$RESULTS"
  first=0
done
rm -f "$RESULTS.row"
cat "$RESULTS"
exit "$status"
