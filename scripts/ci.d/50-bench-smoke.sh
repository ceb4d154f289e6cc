#!/usr/bin/env bash
# Smoke run of the benchmark on tiny inputs: the bench still builds and
# runs, and the filter and the floor end cleanly on every input.  Timings
# are printed, never judged.
set -euo pipefail
cd "$(dirname "$0")/../.."

BENCH_DIR=${BENCH_DIR:-build-bench-smoke}
export BENCH_DIR
mkdir -p "$BENCH_DIR"
log=$BENCH_DIR/smoke.log
bash bench/run-bench.sh --quick >"$log" 2>&1 || { cat "$log"; exit 1; }
results=$BENCH_DIR/bench-results.md
if grep -E '^\| [^|]+ \| [^|]+ \| (floor|floor\+writes|filter) \(exit' "$results"; then
  echo "50-bench-smoke: a program failed" >&2
  exit 1
fi
# The first table, one row per input and program.
rows=$(sed -n '/^| Input | Raster | Program | CPU s/,/^$/p' "$results" |
  grep -c -E '^\| [^|]+ \| (plain|compressed) \| filter \|' || true)
[ "$rows" -eq 6 ] || { cat "$results"; echo "50-bench-smoke: $rows filter rows, not 6" >&2; exit 1; }
echo "50-bench-smoke: passed ($results)"
