#!/usr/bin/env bash
# Benchmark of the filter against the floor (libcups reading the raster and
# nothing else), against the floor making the filter's writes, and against
# CUPS's own raster filters, on the same files.
#
#   bench/run-bench.sh            full run, some minutes
#   bench/run-bench.sh --quick    small inputs, one run each (a smoke test)
#
# Environment: RUNS (rounds, in each of which every program runs once;
# medians are taken; default 7), LINES (lines of the long inputs; default
# 800000, about 100 m of paper), CG_LINES (lines for callgrind; default
# 20000), BENCH_DIR (build and cache directory; default build-bench),
# ALT_FILTER (a second filter binary, measured beside the first), JOBS
# (parallel build jobs; default all CPUs).  Results
# go to standard output and to $BENCH_DIR/bench-results.md.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

RUNS=${RUNS:-7}
LINES=${LINES:-800000}
CG_LINES=${CG_LINES:-20000}
if [ "${1:-}" = "--quick" ]; then
  RUNS=1
  LINES=20000
  CG_LINES=2000
fi
BUILD=${BENCH_DIR:-$ROOT/build-bench}
INPUTS=$BUILD/bench-inputs
PEER_PPDS=$BUILD/bench-ppd
WORK=$BUILD/bench-work
RESULTS=$BUILD/bench-results.md
mkdir -p "$INPUTS" "$PEER_PPDS" "$WORK"

# ------------------------------------------------------------------ build
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWJ_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"${JOBS:-$(nproc)}" --target rastertowj5300pos wj_bench_genraster wj_bench_readfloor \
  wj_bench_measure >/dev/null
FILTER=$BUILD/src/filter/rastertowj5300pos
GEN=$BUILD/bench/wj_bench_genraster
FLOOR=$BUILD/bench/wj_bench_readfloor
MEASURE=$BUILD/bench/wj_bench_measure
FILTER_PPD=$ROOT/ppd/wj5300pos.ppd

# ------------------------------------------------------------------ peers
CUPS_FILTERS=$(cups-config --serverbin 2>/dev/null || echo /usr/lib/cups)/filter
SAMPLE_DRV=$(cups-config --datadir 2>/dev/null || echo /usr/share/cups)/drv/sample.drv
PEERS=()
if command -v ppdc >/dev/null && [ -f "$SAMPLE_DRV" ]; then
  [ -f "$PEER_PPDS/dymo.ppd" ] || ppdc -d "$PEER_PPDS" "$SAMPLE_DRV" >/dev/null
  [ -x "$CUPS_FILTERS/rastertolabel" ] && PEERS+=("rastertolabel:$CUPS_FILTERS/rastertolabel:$PEER_PPDS/dymo.ppd")
  [ -x "$CUPS_FILTERS/rastertoepson" ] && PEERS+=("rastertoepson:$CUPS_FILTERS/rastertoepson:$PEER_PPDS/epson24.ppd")
else
  echo "note: ppdc or sample.drv missing; peers skipped" >&2
fi

# ------------------------------------------------------------------ inputs
# name:kind:dots; every one at LINES lines, and at a tenth of them for memory.
SETS=("receipt-80mm:receipt:576" "dense-80mm:dense:576" "receipt-58mm:receipt:384")
MODES=(plain compressed)

InputFile() { # kind dots lines mode
  local f=$INPUTS/$1-$2-$3-$4.ras
  if [ ! -s "$f" ] || [ "$GEN" -nt "$f" ]; then
    "$GEN" "$1" "$2" "$3" "$4" 203 "$f.tmp"
    mv "$f.tmp" "$f"
  fi
  echo "$f"
}

# ------------------------------------------------------------------ measuring
# Prints: cpu user sys wall maxrss status, medians of $3 runs.
Measure() { # program-label input runs
  local label=$1 input=$2 runs=$3
  case $label in
    floor) "$MEASURE" "$runs" "$input" "$FLOOR" ;;
    floor-writes) "$MEASURE" "$runs" "$input" "$FLOOR" --writes "${WRITES[$input]}" ;;
    filter) PPD=$FILTER_PPD "$MEASURE" "$runs" "$input" "$FILTER" 1 user title 1 "" ;;
    alt-filter) PPD=$FILTER_PPD "$MEASURE" "$runs" "$input" "$ALT_FILTER" 1 user title 1 "" ;;
    *)
      local p name bin ppd
      for p in "${PEERS[@]}"; do
        IFS=: read -r name bin ppd <<<"$p"
        if [ "$name" = "$label" ]; then PPD=$ppd "$MEASURE" "$runs" "$input" "$bin" 1 user title 1 ""; fi
      done
      ;;
  esac
}

# The programs take turns, one run each, RUNS rounds, so that a change in
# the machine's load falls on all of them alike; then the medians.
MeasureAll() { # input
  local input=$1 run prog
  Measure floor "$input" 1 >/dev/null # warm the page cache
  for prog in "${PROGRAMS[@]}"; do : >"$WORK/runs-$prog.txt"; done
  for ((run = 0; run < RUNS; ++run)); do
    for prog in "${PROGRAMS[@]}"; do Measure "$prog" "$input" 1 >>"$WORK/runs-$prog.txt"; done
  done
}
MedianOfRuns() { # program-label: cpu user sys wall maxrss status
  local c out=()
  for c in 1 2 3 4 5; do
    out+=("$(sort -g -k$c,$c "$WORK/runs-$1.txt" | awk -v c=$c '{v[NR]=$c} END {m=int((NR+1)/2); print (NR%2) ? v[m] : (v[m]+v[m+1])/2}')")
  done
  out+=("$(sort -n -k6,6 "$WORK/runs-$1.txt" | tail -1 | awk '{print $6}')")
  echo "${out[*]}"
}
# Median over the rounds of this program's CPU time over the floor's (or
# another program's) in the same round: steadier than a ratio of medians
# when the load drifts.
PairedRatio() { # program-label [base-label]
  paste -d' ' "$WORK/runs-$1.txt" "$WORK/runs-${2:-floor}.txt" | awk '{print $1 / $7}' | sort -g |
    awk '{v[NR]=$1} END {m=int((NR+1)/2); printf "%.2f", (NR%2) ? v[m] : (v[m]+v[m+1])/2}'
}

# Instructions of one run under callgrind.
Instructions() { # program-label input
  local label=$1 input=$2 out=$WORK/cg.out bin="" ppd="" args=()
  case $label in
    floor) bin=$FLOOR ;;
    floor-writes) bin=$FLOOR args=(--writes "${WRITES[$input]}") ;;
    filter) bin=$FILTER ppd=$FILTER_PPD args=(1 user title 1 "") ;;
    alt-filter) bin=$ALT_FILTER ppd=$FILTER_PPD args=(1 user title 1 "") ;;
    *)
      local p name pbin pppd
      for p in "${PEERS[@]}"; do
        IFS=: read -r name pbin pppd <<<"$p"
        if [ "$name" = "$label" ]; then bin=$pbin ppd=$pppd args=(1 user title 1 ""); fi
      done
      ;;
  esac
  rm -f "$out"
  PPD=$ppd valgrind --tool=callgrind --callgrind-out-file="$out" "$bin" "${args[@]}" \
    <"$input" >/dev/null 2>"$WORK/cg.err" || true
  awk '/^summary:/ {print $2}' "$out"
  rm -f "$out"
}

# The writes the filter makes on an input, to standard output and standard
# error, counted with strace (only the writes are stopped for).  Every one
# is observable output: the band flushes and the DEBUG, progress and page
# lines, each one write.
declare -A WRITES
CountWrites() { # input
  [ -n "${WRITES[$1]:-}" ] && return
  PPD=$FILTER_PPD strace --seccomp-bpf -qq -e trace=write -e signal=none -o "$WORK/writes.txt" \
    "$FILTER" 1 user title 1 "" <"$1" >/dev/null 2>&1 || true
  WRITES[$1]=$(grep -c '^write(' "$WORK/writes.txt" || true)
}

HAVE_STRACE=0
command -v strace >/dev/null && HAVE_STRACE=1
PROGRAMS=(floor)
# floor-writes: the floor making as many one-byte writes as the filter makes
# on the same input, the cheapest any program with the filter's output can
# be.
[ $HAVE_STRACE = 1 ] && PROGRAMS+=(floor-writes)
PROGRAMS+=(filter)
# ALT_FILTER: a second build of the filter to set beside the first, for
# judging a change.
[ -n "${ALT_FILTER:-}" ] && PROGRAMS+=(alt-filter)
for p in "${PEERS[@]}"; do PROGRAMS+=("${p%%:*}"); done
HAVE_VALGRIND=0
command -v valgrind >/dev/null && HAVE_VALGRIND=1
# How the tables name the programs.
Label() { # program-label
  case $1 in
    floor-writes) echo "floor+writes" ;;
    *) echo "$1" ;;
  esac
}

{
  echo "# Benchmark results"
  echo
  echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) CPUs, $(uname -sr)."
  echo "libcups $(cups-config --version 2>/dev/null || echo '?'); filter built RelWithDebInfo; $RUNS rounds, medians."
  [ -n "${ALT_FILTER:-}" ] && echo "alt-filter: $ALT_FILTER."
  echo "CPU = user + sys of the whole process (wait4; the kernel splits the two by sampling, the sum is"
  echo "exact). × floor: median over the rounds of CPU / the floor's CPU in the same round. The programs"
  echo "take turns run by run. floor+writes: the floor making as many one-byte writes as the filter"
  echo "makes on the same input. Mlines/s and MB/s are raster lines and uncompressed"
  echo "raster bytes per CPU second. Ir/line: callgrind instructions per raster line, marginal"
  echo "((Ir at $((2 * CG_LINES)) lines - Ir at $CG_LINES lines) / $CG_LINES), so start-up is not counted."
  echo
  echo "| Input | Raster | Program | CPU s | user s | sys s | Mlines/s | MB/s | × floor | peak RSS KiB | Ir/line |"
  echo "|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|"
} >"$RESULTS.tmp"
cat "$RESULTS.tmp"

declare -A CPU RATIO RATIO_FW
for set in "${SETS[@]}"; do
  IFS=: read -r name kind dots <<<"$set"
  for mode in "${MODES[@]}"; do
    input=$(InputFile "$kind" "$dots" "$LINES" "$mode")
    cg1="" cg2=""
    if [ $HAVE_VALGRIND = 1 ]; then
      cg1=$(InputFile "$kind" "$dots" "$CG_LINES" "$mode")
      cg2=$(InputFile "$kind" "$dots" $((2 * CG_LINES)) "$mode")
    fi
    if [ $HAVE_STRACE = 1 ]; then
      CountWrites "$input"
      if [ $HAVE_VALGRIND = 1 ]; then
        CountWrites "$cg1"
        CountWrites "$cg2"
      fi
    fi
    rasterBytes=$((LINES * dots / 8))
    MeasureAll "$input"
    for prog in "${PROGRAMS[@]}"; do
      read -r cpu user sys wall rss status < <(MedianOfRuns "$prog")
      CPU[$name/$mode/$prog]=$cpu
      irLine="-"
      if [ $HAVE_VALGRIND = 1 ]; then
        i1=$(Instructions "$prog" "$cg1")
        i2=$(Instructions "$prog" "$cg2")
        irLine=$(awk -v a="$i1" -v b="$i2" -v n="$CG_LINES" 'BEGIN {printf "%.0f", (b - a) / n}')
      fi
      ratio=$(PairedRatio "$prog")
      RATIO[$name/$mode/$prog]=$ratio
      [ $HAVE_STRACE = 1 ] && RATIO_FW[$name/$mode/$prog]=$(PairedRatio "$prog" floor-writes)
      row=$(awk -v c="$cpu" -v l="$LINES" -v b="$rasterBytes" 'BEGIN {printf "%.2f | %.0f", l / c / 1e6, b / c / 1e6}')
      IFS='|' read -r mls mbs <<<"$row"
      note=""
      [ "$status" = 0 ] || note=" (exit $status)"
      line="| $name | $mode | $(Label "$prog")$note | $cpu | $user | $sys |$mls|$mbs| $ratio | $rss | $irLine |"
      echo "$line" | tee -a "$RESULTS.tmp"
    done
  done
done

# ------------------------------------------------------------------ memory
# Peak RSS must not grow with the page: a tenth of the page against the
# whole (10 m against 100 m of paper at the default length).  The medians of
# three runs; peak RSS hardly varies.
FILTERS=(filter)
[ -n "${ALT_FILTER:-}" ] && FILTERS+=(alt-filter)
{
  echo
  echo "Peak RSS by page length:"
  echo
  echo "| Input | Raster | Program | $((LINES / 10)) lines KiB | $LINES lines KiB | ratio |"
  echo "|---|---|---|---:|---:|---:|"
} | tee -a "$RESULTS.tmp"
for set in "${SETS[@]}"; do
  IFS=: read -r name kind dots <<<"$set"
  for mode in "${MODES[@]}"; do
    short=$(InputFile "$kind" "$dots" $((LINES / 10)) "$mode")
    long=$(InputFile "$kind" "$dots" "$LINES" "$mode")
    for f in "${FILTERS[@]}"; do
      read -r _ _ _ _ rssShort _ < <(Measure "$f" "$short" 3)
      read -r _ _ _ _ rssLong _ < <(Measure "$f" "$long" 3)
      echo "| $name | $mode | $f | $rssShort | $rssLong | $(awk -v a="$rssShort" -v b="$rssLong" 'BEGIN {printf "%.3f", b / a}') |" |
        tee -a "$RESULTS.tmp"
    done
  done
done

# ------------------------------------------------------------------ system calls
if [ $HAVE_STRACE = 1 ]; then
  {
    echo
    echo "System calls of the filter ($CG_LINES-line inputs, strace):"
    echo
    echo "| Input | Raster | Program | bands | band DEBUG writes | stdout writes | stderr writes | stderr lines | reads | syscalls / band |"
    echo "|---|---|---|---:|---:|---:|---:|---:|---:|---:|"
  } | tee -a "$RESULTS.tmp"
  for set in "${SETS[@]}"; do
    IFS=: read -r name kind dots <<<"$set"
    for mode in "${MODES[@]}"; do
      for f in "${FILTERS[@]}"; do
        bin=$FILTER
        [ "$f" = alt-filter ] && bin=$ALT_FILTER
        input=$(InputFile "$kind" "$dots" "$CG_LINES" "$mode")
        PPD=$FILTER_PPD strace -o "$WORK/strace.txt" -e trace=read,write "$bin" 1 user title 1 "" \
          <"$input" >/dev/null 2>"$WORK/stderr.txt" || true
        bands=$(grep -c '^DEBUG: NumPrintLine' "$WORK/stderr.txt" || true)
        errLines=$(wc -l <"$WORK/stderr.txt")
        debug=$(grep -c -E '^write\(2, "DEBUG: (FirstPrintPixel|LastPrintPixel|NumPrintLine) ' "$WORK/strace.txt" || true)
        out=$(grep -c '^write(1,' "$WORK/strace.txt" || true)
        err=$(grep -c '^write(2,' "$WORK/strace.txt" || true)
        reads=$(grep -c '^read(0,' "$WORK/strace.txt" || true)
        # Besides one flush per band, stdout is written at the page end and
        # at exit.
        perBand=$(awk -v o="$out" -v d="$debug" -v b="$bands" \
          'BEGIN {if (b > 0) printf "%.3f", (o - 2 + d) / b; else print "-"}')
        echo "| $name | $mode | $f | $bands | $debug | $out | $err | $errLines | $reads | $perBand |" | tee -a "$RESULTS.tmp"
      done
    done
  done
fi

# ------------------------------------------------------------------ profile
# Per function, the instructions that one more raster line costs: profiles
# at CG_LINES and twice as many lines, subtracted, so start-up drops out.
# EncodeLine holds SendBand, SendBand the three DEBUG lines (WriteLogLine)
# and CmdRasterBand.
FUNCTIONS=(cupsRasterReadPixels EncodeLine SendBand CmdRasterBand WriteLogLine)
Profile() { # input output-prefix
  PPD=$FILTER_PPD valgrind --tool=callgrind --callgrind-out-file="$2.out" "$FILTER" 1 user title 1 "" \
    <"$1" >/dev/null 2>/dev/null
  callgrind_annotate --inclusive=yes "$2.out" >"$2.txt" 2>/dev/null
  rm -f "$2.out"
}
FunctionIr() { # profile-text function
  local ir
  ir=$(grep -m1 -E "[:]$2[ (]" "$1" | awk '{gsub(",", "", $1); print $1}')
  echo "${ir:-0}"
}
if [ $HAVE_VALGRIND = 1 ] && command -v callgrind_annotate >/dev/null; then
  {
    echo
    echo "Where the filter's instructions per line go (callgrind, inclusive, marginal as above):"
    echo
    echo "| Input | Raster | Function | Ir/line | share of filter |"
    echo "|---|---|---|---:|---:|"
  } | tee -a "$RESULTS.tmp"
  for set in receipt-80mm:receipt:576 dense-80mm:dense:576; do
    IFS=: read -r name kind dots <<<"$set"
    for mode in "${MODES[@]}"; do
      Profile "$(InputFile "$kind" "$dots" "$CG_LINES" "$mode")" "$WORK/profile-$name-$mode-1"
      Profile "$(InputFile "$kind" "$dots" $((2 * CG_LINES)) "$mode")" "$WORK/profile-$name-$mode-2"
      t1=$(awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1; exit}' "$WORK/profile-$name-$mode-1.txt")
      t2=$(awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1; exit}' "$WORK/profile-$name-$mode-2.txt")
      for fn in "${FUNCTIONS[@]}"; do
        f1=$(FunctionIr "$WORK/profile-$name-$mode-1.txt" "$fn")
        f2=$(FunctionIr "$WORK/profile-$name-$mode-2.txt" "$fn")
        awk -v n="$name" -v m="$mode" -v fn="$fn" -v a="$f1" -v b="$f2" -v ta="$t1" -v tb="$t2" -v l="$CG_LINES" \
          'BEGIN {printf "| %s | %s | %s | %.0f | %.1f %% |\n", n, m, fn, (b - a) / l, 100 * (b - a) / (tb - ta)}' |
          tee -a "$RESULTS.tmp"
      done
      # What EncodeLine spends outside SendBand: the scan, the copy into
      # the band and the feeds.
      own1=$(($(FunctionIr "$WORK/profile-$name-$mode-1.txt" EncodeLine) - \
        $(FunctionIr "$WORK/profile-$name-$mode-1.txt" SendBand)))
      own2=$(($(FunctionIr "$WORK/profile-$name-$mode-2.txt" EncodeLine) - \
        $(FunctionIr "$WORK/profile-$name-$mode-2.txt" SendBand)))
      awk -v n="$name" -v m="$mode" -v a="$own1" -v b="$own2" -v ta="$t1" -v tb="$t2" -v l="$CG_LINES" \
        'BEGIN {printf "| %s | %s | scan, copy and feeds (rest of EncodeLine) | %.0f | %.1f %% |\n", n, m, (b - a) / l, 100 * (b - a) / (tb - ta)}' |
        tee -a "$RESULTS.tmp"
    done
  done
  echo "Full profiles: $WORK/profile-*.txt" | tee -a "$RESULTS.tmp"
fi

# ------------------------------------------------------------------ targets
{
  echo
  echo "Targets (CPU at most 1.2 × the floor on plain raster, 1.5 × on compressed; floor+writes is"
  echo "what the filter's writes alone cost, the least any build can reach):"
  TARGETED=("${FILTERS[@]}")
  [ $HAVE_STRACE = 1 ] && TARGETED+=(floor-writes)
  for set in "${SETS[@]}"; do
    name=${set%%:*}
    for mode in "${MODES[@]}"; do
      limit=1.2
      [ "$mode" = compressed ] && limit=1.5
      for f in "${TARGETED[@]}"; do
        awk -v n="$name/$mode" -v p="$(Label "$f")" -v r="${RATIO[$name/$mode/$f]}" -v l=$limit \
          'BEGIN {printf "- %s: %s %.2f × floor (at most %s): %s\n", n, p, r, l, (r <= l) ? "met" : "NOT met"}'
      done
      if [ $HAVE_STRACE = 1 ]; then
        for f in "${FILTERS[@]}"; do
          echo "- $name/$mode: $f ${RATIO_FW[$name/$mode/$f]} × floor+writes (its own work)"
        done
      fi
    done
  done
  for set in "${SETS[@]}"; do
    name=${set%%:*}
    for mode in "${MODES[@]}"; do
      for p in "${PEERS[@]}"; do
        peer=${p%%:*}
        awk -v n="$name/$mode" -v f="${CPU[$name/$mode/filter]}" -v q="${CPU[$name/$mode/$peer]}" -v p="$peer" \
          'BEGIN {printf "- %s: filter %.3f s, %s %.3f s: %s\n", n, f, p, q, (f < q) ? "below" : "NOT below"}'
      done
    done
  done
} | tee -a "$RESULTS.tmp"
mv "$RESULTS.tmp" "$RESULTS"
echo
echo "Written to $RESULTS"
