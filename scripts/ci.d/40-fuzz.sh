#!/usr/bin/env bash
# Each fuzzer from its seed corpus, built with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer.  Any crash, leak, timeout
# or sanitizer report fails the stage; the input that caused it is shown.
# The seeds are not modified: new inputs go to a scratch corpus.
#
# The run is reproducible: a fixed random seed (FUZZ_SEED, default 1) and a
# fixed number of inputs per fuzzer (FUZZ_RUNS, default about a minute each
# on four cores), so that what passed on a developer's machine passes here
# and a failure here happens again there.  FUZZ_SECONDS caps each fuzzer's
# time on a slow machine (default 120; the inputs run then are the first
# part of the same sequence).  -use_cmp=0: the comparisons libFuzzer would
# learn from include pointer values, which address randomisation changes
# from run to run; -use_memmem=0: the strings searched for may include the
# checkout's path, which differs from machine to machine.  Exploring is a longer run with other seeds
# (docs/fuzzing.md), e.g. FUZZ_SEED=0 (random) FUZZ_RUNS=-1 FUZZ_SECONDS=600.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-120}
SEED=${FUZZ_SEED:-1}
declare -A RUNS=([fuzz_filter_job]=100000 [fuzz_command_stream]=1000000 [fuzz_app_request]=1200000
  [fuzz_app_sequence]=4000)
# The sequence fuzzer serves PAPPL in its own process, whose system object
# and job history live until exit: not leaks.  Its inputs are sequences of
# at most 24 operations (two bytes each).
declare -A EXTRA=([fuzz_app_sequence]="-detect_leaks=0 -max_len=48")
# The fuzzers, and what the top level configures besides.
bash scripts/install-deps.sh core preview app fuzz

cmake --preset fuzz -B "$BUILD_DIR" >/dev/null
fuzzers=(fuzz_filter_job fuzz_command_stream fuzz_app_request fuzz_app_sequence)
cmake --build "$BUILD_DIR" -j"$(nproc)" --target "${fuzzers[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
status=0
for fuzzer in "${fuzzers[@]}"; do
  mkdir -p "$work/$fuzzer"
  log=$work/$fuzzer.log
  runs=${FUZZ_RUNS:-${RUNS[$fuzzer]}}
  echo "=== $fuzzer, seed $SEED, $runs inputs, at most ${SECONDS_EACH} s"
  # -close_fd_mask=2: the filter's own messages are not wanted; libFuzzer
  # and the sanitizers keep writing their reports.
  # shellcheck disable=SC2086 # the extra options are words
  if "$BUILD_DIR/fuzz/$fuzzer" -seed="$SEED" -runs="$runs" -reload=0 -use_cmp=0 -use_memmem=0 \
      -max_total_time="$SECONDS_EACH" -timeout=25 -rss_limit_mb=2560 \
      -max_len=16384 ${EXTRA[$fuzzer]:-} -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$work/$fuzzer-" \
      "$work/$fuzzer" "fuzz/corpus/$fuzzer" >"$log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)|^Done' "$log" || true
  else
    # The allocator's refusals of the huge lines some inputs ask for are
    # expected (see the job fuzzer's allocation limit) and would bury the report.
    grep -v 'AddressSanitizer failed to allocate' "$log" | tail -n 60 || true
    for artifact in "$work/$fuzzer"-*; do
      [ -e "$artifact" ] || continue
      echo "--- $(basename "$artifact") (first bytes)"
      od -A x -t x1z -N 320 "$artifact"
      # Whole, when small enough to be copied from the log and run again.
      if [ "$(stat -c %s "$artifact")" -le 6144 ]; then
        echo "--- $(basename "$artifact") (base64)"
        base64 -w 100 "$artifact"
      fi
    done
    echo "40-fuzz: $fuzzer failed" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "40-fuzz: passed"
exit "$status"
