#!/usr/bin/env bash
# Smoke run of the benchmarks on tiny inputs: they still build and run,
# the filter and the floor end cleanly on every input, the preview tool on
# every stream, and three receipts go from lp to a socket printer.  Timings
# are printed, never judged.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-deps.sh core preview app bench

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

preview_log=$BENCH_DIR/preview-smoke.log
bash bench/run-preview-bench.sh --quick >"$preview_log" 2>&1 || { cat "$preview_log"; exit 1; }
preview=$BENCH_DIR/preview-bench-results.md
# Status 1 only says that the paper is longer than the tool renders.
if grep -E '^\| [^|]+ \| (view|alt-view) \|' "$preview" | grep -Ev '\| [01](/[01])? \|$'; then
  echo "50-bench-smoke: the preview tool failed" >&2
  exit 1
fi
rows=$(grep -c -E '^\| [^|]+ \| view \|' "$preview" || true)
[ "$rows" -eq 6 ] || { cat "$preview"; echo "50-bench-smoke: $rows preview rows, not 6" >&2; exit 1; }

# On the suite's own build (scripts/run-tests.sh made it before the
# stages), so this adds a second or two and no build.
lp_log=$BENCH_DIR/lp-latency.log
BENCH_DIR=${BUILD_DIR:-build} RECEIPTS=3 bash bench/run-lp-latency.sh >"$lp_log" 2>&1 || { cat "$lp_log"; exit 1; }
cat "$lp_log"
rows=$(grep -c -E '^receipt [0-9]+: lp to the last byte' "$lp_log" || true)
[ "$rows" -eq 3 ] || { echo "50-bench-smoke: $rows lp receipts, not 3" >&2; exit 1; }
echo "50-bench-smoke: passed ($results, $preview, $lp_log)"
