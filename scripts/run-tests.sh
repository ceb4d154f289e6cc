#!/usr/bin/env bash
# The whole test suite: dependencies, build, unit and end-to-end tests, then
# every extra stage in scripts/ci.d (sanitizers, fuzzers, cross builds, ...).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh
(cd build && ctest --output-on-failure -j"$(nproc)")

for stage in scripts/ci.d/*.sh; do
  [ -e "$stage" ] || continue
  echo "=== stage $(basename "$stage")"
  bash "$stage"
done
echo "=== all stages passed"
