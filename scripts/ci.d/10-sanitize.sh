#!/usr/bin/env bash
# The whole test suite again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer.  Every report of every process (the tests and
# the filter binaries they start) goes to a log file, so that one cannot
# hide behind an expected exit status; any report fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
# Every test program, the end-to-end and printer application ones included.
bash scripts/install-deps.sh core preview app e2e app-tests

BUILD_DIR=${SANITIZE_BUILD_DIR:-build-asan}
cmake --preset sanitizers -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
chmod 1777 "$reports" # filters started by a private scheduler may run as another user
export ASAN_OPTIONS="log_path=$reports/asan:abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="log_path=$reports/ubsan:halt_on_error=1:abort_on_error=1:print_stacktrace=1"

. scripts/lib/sanitizer-reports.sh
RunWithReports 10-sanitize "$BUILD_DIR" "$reports"
