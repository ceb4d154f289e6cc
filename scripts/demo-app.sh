#!/usr/bin/env bash
# The printer application's main job on the bundled sample receipt, with no
# printer and no CUPS: the server on a free loopback port with private
# state, a printer on a file device, the sample PDF and the sample raster
# (as the PWG raster an IPP client sends) printed to it, a picture of the
# paper, and the raster job compared with the filter's output.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

bash scripts/install-deps.sh core preview app
bash scripts/build.sh
APP=$ROOT/build/app/wj5300pos-printer-app
[ -x "$APP" ] || { echo "demo-app: the printer application was not built (is libpappl-dev installed?)" >&2; exit 1; }
cmake --build build --target wj_bench_topwg >/dev/null

OUT=$ROOT/out/app
rm -rf "$OUT"
mkdir -p "$OUT"
STATE=$(mktemp -d /tmp/wj5300pos-demo-XXXXXX)
mkdir -p "$STATE/home" "$STATE/tmp" "$STATE/spool" "$STATE/paper" "$STATE/log"
SERVER_PID=
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; fi
  # What the server wrote is kept beside the pictures.
  [ -e "$OUT/paper" ] || cp -r "$STATE/paper" "$OUT/" 2>/dev/null || true
  [ -e "$OUT/server.log" ] || cp "$STATE/log/server.log" "$OUT/" 2>/dev/null || true
  rm -rf "$STATE"
}
trap cleanup EXIT

# Not as root: PAPPL would keep its state and socket in the system's folders.
# The server runs as nobody, who may not enter the clone (root's home is
# 0700), so what it and its clients read or write lives in $STATE: a copy
# of the program and of the sample, the file device's folder and the log.
cp "$APP" "$STATE/wj5300pos-printer-app"
cp samples/receipt.pdf "$STATE/receipt.pdf"
APP=$STATE/wj5300pos-printer-app
RUN_AS=()
if [ "$(id -u)" -eq 0 ]; then
  RUN_AS=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  chmod -R a+rwX "$STATE"
  chmod 755 "$STATE" # mktemp made it 0700; /tmp itself is left as it is
fi
APP_ENV=(env HOME="$STATE/home" TMPDIR="$STATE/tmp" XDG_CONFIG_HOME="$STATE/home")
run_app() { "${RUN_AS[@]}" "${APP_ENV[@]}" "$APP" "$@"; }
wait_for_jobs() { # until the printer has no active job
  for _ in $(seq 150); do
    run_app jobs -d receipt | grep -Eqv ' (completed|canceled|aborted) ' || return 0
    sleep 0.2
  done
  echo "demo-app: the printer did not finish its jobs" >&2
  return 1
}

port=
for p in $(seq 18200 18999); do
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then port=$p; break; fi
done
# Started directly (not through run_app) so that $! is the server itself.
"${RUN_AS[@]}" "${APP_ENV[@]}" "$APP" server -o server-port="$port" -o log-level=info \
  -o log-file="$STATE/log/server.log" -o spool-directory="$STATE/spool" >/dev/null 2>&1 &
SERVER_PID=$!
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
echo "server: http://localhost:$port/ (process $SERVER_PID, log $OUT/server.log when it stops)"

run_app add -d receipt -m wj5300pos_80mm -v "file://$STATE/paper"
run_app modify -d receipt -o wj-drawer-1=after
echo "printer 'receipt' on a file device (its jobs are kept in $OUT/paper), cash drawer 1 opened after each job"

# The sample PDF, rendered by Ghostscript inside the application.
job=$(run_app submit -d receipt -o media=om_80x150mm_80x150mm "$STATE/receipt.pdf")
echo "printing samples/receipt.pdf as $job"
wait_for_jobs

# The sample raster as an IPP client sends it: as wide as the roll, the
# head's 576 dots at the image box.
build/bench/wj_bench_topwg samples/receipt.ras "$OUT/receipt.pwg"
chmod 644 "$OUT/receipt.pwg"
ipptool -d width=8000 -d length=15020 -f "$OUT/receipt.pwg" \
  "ipp://localhost:$port/ipp/print/receipt" bench/print-pwg.test >/dev/null
wait_for_jobs
kill "$SERVER_PID"
wait "$SERVER_PID" 2>/dev/null || true
SERVER_PID=
cp -r "$STATE/paper" "$OUT/"
cp "$STATE/log/server.log" "$OUT/"

pdf_job=$(ls "$OUT/paper"/*receipt.pdf*.prn)
pwg_job=$(ls "$OUT/paper"/Untitled*.prn)
build/tools/wj5300pos-view --list --png "$OUT/receipt-pdf.png" "$pdf_job" > "$OUT/receipt-pdf.txt"
tail -n 8 "$OUT/receipt-pdf.txt"
echo "PDF job: $pdf_job ($(stat -c %s "$pdf_job") bytes); listing $OUT/receipt-pdf.txt, preview $OUT/receipt-pdf.png"

# The filter on the same raster with the same options.
PPD=ppd/wj5300pos.ppd build/src/filter/rastertowj5300pos 1 demo receipt 1 "zelDrawer1=2" samples/receipt.ras \
  > "$OUT/filter.prn" 2>/dev/null
if cmp -s "$pwg_job" "$OUT/filter.prn"; then
  echo "raster job: $pwg_job, the same $(stat -c %s "$pwg_job") bytes as the filter's output for that raster"
else
  echo "raster job: $pwg_job differs from the filter's output $OUT/filter.prn" >&2
  exit 1
fi
