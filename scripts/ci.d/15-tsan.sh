#!/usr/bin/env bash
# The encoder core's own tests (tests/core, tests/geometry) under
# ThreadSanitizer, the core library built with it too: the "tsan" preset,
# which builds no libcups code at all.  Among them two jobs encoded at once
# on two threads; any report fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-deps.sh core tsan

BUILD_DIR=${TSAN_BUILD_DIR:-build-tsan}
cmake --preset tsan -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"

# A report can only come from code that was built with the sanitizer: every
# object of the core library must call into its runtime.
core=$BUILD_DIR/src/core/libwj5300pos_core.a
members=$(ar t "$core" | sort)
instrumented=$(nm -A "$core" | awk '$NF == "__tsan_init" { split($1, at, ":"); print at[2] }' | sort -u)
if [ -z "$members" ] || [ "$members" != "$instrumented" ]; then
  echo "15-tsan: not every object of $core is built with ThreadSanitizer:" >&2
  comm -23 <(echo "$members") <(echo "$instrumented") >&2
  exit 1
fi
echo "15-tsan: $(wc -l <<<"$members") objects of the core instrumented"

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
export TSAN_OPTIONS="log_path=$reports/tsan:halt_on_error=1:second_deadlock_stack=1"

. scripts/lib/sanitizer-reports.sh
RunWithReports 15-tsan "$BUILD_DIR" "$reports"
