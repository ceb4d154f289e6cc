#!/usr/bin/env bash
# Each fuzzer for a bounded time (FUZZ_SECONDS, default 60) from its seed
# corpus, built with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer.  Any crash, leak, timeout or sanitizer report
# fails the stage; the input that caused it is shown.  The seeds are not
# modified: new inputs go to a scratch corpus.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-60}
command -v clang++ >/dev/null || { echo "40-fuzz: clang++ is missing (scripts/deps/fuzz.txt)" >&2; exit 1; }

cmake --preset fuzz -B "$BUILD_DIR" >/dev/null
fuzzers=(fuzz_filter_job fuzz_command_stream fuzz_app_request)
cmake --build "$BUILD_DIR" -j"$(nproc)" --target "${fuzzers[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
status=0
for fuzzer in "${fuzzers[@]}"; do
  mkdir -p "$work/$fuzzer"
  log=$work/$fuzzer.log
  echo "=== $fuzzer, ${SECONDS_EACH} s"
  # -close_fd_mask=2: the filter's own messages are not wanted; libFuzzer
  # and the sanitizers keep writing their reports.
  if "$BUILD_DIR/fuzz/$fuzzer" -max_total_time="$SECONDS_EACH" -timeout=25 -rss_limit_mb=2560 \
      -max_len=16384 -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$work/$fuzzer-" \
      "$work/$fuzzer" "fuzz/corpus/$fuzzer" >"$log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^Done' "$log" || true
  else
    tail -n 60 "$log"
    for artifact in "$work/$fuzzer"-*; do
      [ -e "$artifact" ] || continue
      echo "--- $(basename "$artifact") (first bytes)"
      od -A x -t x1z "$artifact" | head -n 20
    done
    echo "40-fuzz: $fuzzer failed" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "40-fuzz: passed"
exit "$status"
