#!/usr/bin/env bash
# The filter's main job on the bundled sample receipt, without a printer or a
# running CUPS: raster in, printer command stream out, then a listing and a
# picture of what the printer would do with it.
set -euo pipefail
cd "$(dirname "$0")/.."

# Only the filter and the preview tool are built, so only their packages are
# needed: no PAPPL, no test suite.  scripts/build.sh without arguments
# configures everything again.
bash scripts/install-deps.sh core preview
bash scripts/build.sh -DWJ_BUILD_APP=OFF -DWJ_BUILD_TESTS=OFF

mkdir -p out
# The filter's messages go to the terminal, as CUPS would log them, and to a file.
PPD=ppd/wj5300pos.ppd build/src/filter/rastertowj5300pos 1 demo receipt 1 "" samples/receipt.ras \
  > out/receipt.prn 2> >(tee out/receipt.log >&2)
wait
build/tools/wj5300pos-view --list --png out/receipt.png out/receipt.prn > out/receipt.txt
tail -n 8 out/receipt.txt
echo "command stream: out/receipt.prn ($(stat -c %s out/receipt.prn) bytes)"
echo "filter messages: out/receipt.log; command listing: out/receipt.txt; preview: out/receipt.png"
