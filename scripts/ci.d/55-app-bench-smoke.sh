#!/usr/bin/env bash
# Smoke run of the printer application's benchmark on few receipts: it
# still builds, the server prints every receipt, and every figure is there.
# Timings are printed, never judged.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/install-deps.sh core preview app
BENCH_DIR=${APP_BENCH_DIR:-build-bench-app-smoke}
export BENCH_DIR
mkdir -p "$BENCH_DIR"
log=$BENCH_DIR/smoke.log
bash bench/run-app-bench.sh --quick >"$log" 2>&1 || { cat "$log"; exit 1; }
results=$BENCH_DIR/app-bench-results.md
rows=$(grep -c -E '^\| [^|]+ \| PWG [a-z_0-9]+ \| [0-9.]+ \| [0-9.]+ \| [0-9.]+ \|$' "$results" || true)
[ "$rows" -eq 3 ] || { cat "$results"; echo "55-app-bench-smoke: $rows CPU rows, not 3" >&2; exit 1; }
grep -q -E '^\| after 3 receipts of [0-9]+ lines \| [0-9]+ \|$' "$results" || { cat "$results"; exit 1; }
cat "$results"
echo "55-app-bench-smoke: passed"
