#!/usr/bin/env bash
# Replays a corpus of filter runs with one build of the filter and records
# what that build did, so that builds for different processors can be
# compared byte for byte (scripts/ci.d/35-arm-packages.sh).
#
#   bash scripts/run-corpus.sh CORPUS FILTER RESULTS [EMULATOR ARGS...]
#
# CORPUS holds one folder per case, as the test harness's SaveRun writes
# them (args, stdin, ppd or no-ppd or ppd-missing, files the arguments
# name).  For each, RESULTS/<case>/ gets out (standard output), err
# (standard error) and status (exit status).  EMULATOR runs a foreign
# build, e.g. qemu-aarch64 -L /.  Every run gets the same environment (PPD
# and a fixed PATH and locale only), the case folder as its working
# directory and "rastertowj5300pos" as its program name.  JOBS runs that
# many cases at once (default: every core).
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: bash scripts/run-corpus.sh CORPUS FILTER RESULTS [EMULATOR ARGS...]" >&2
  exit 2
fi
CORPUS=$(cd "$1" && pwd)
FILTER=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
RESULTS=$3
shift 3
mkdir -p "$RESULTS"
RESULTS=$(cd "$RESULTS" && pwd)
[ -x "$FILTER" ] || { echo "run-corpus: $FILTER is not an executable" >&2; exit 1; }
EMULATOR="$*"
export CORPUS FILTER RESULTS EMULATOR

run_case() {
  local name=$1
  local dir=$CORPUS/$name result=$RESULTS/$name
  local -a args=() environment=(LC_ALL=C)
  mkdir -p "$result"
  mapfile -d '' args < "$dir/args"
  if [ -e "$dir/ppd" ]; then
    environment+=(PPD=ppd)
  elif [ -e "$dir/ppd-missing" ]; then
    environment+=(PPD=no-such.ppd)
  fi
  local status=0
  # The program name is the same for both kinds of run: the emulator sets
  # it, and a native run finds the filter through PATH.
  if [ -n "$EMULATOR" ]; then
    # shellcheck disable=SC2086 # the emulator's own arguments
    (cd "$dir" && exec env -i PATH=/usr/bin:/bin "${environment[@]}" timeout 120 \
      $EMULATOR -0 rastertowj5300pos "$FILTER" "${args[@]}") \
      < "$dir/stdin" > "$result/out" 2> "$result/err" || status=$?
  else
    (cd "$dir" && exec env -i PATH="$(dirname "$FILTER")":/usr/bin:/bin "${environment[@]}" timeout 120 \
      rastertowj5300pos "${args[@]}") \
      < "$dir/stdin" > "$result/out" 2> "$result/err" || status=$?
  fi
  echo "$status" > "$result/status"
}
export -f run_case

find "$CORPUS" -mindepth 1 -maxdepth 1 -type d -printf '%f\0' | sort -z \
  | xargs -0 -r -n 1 -P "${JOBS:-$(nproc)}" bash -c 'run_case "$1"' run_case
