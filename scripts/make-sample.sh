#!/usr/bin/env bash
# Regenerates samples/receipt.ras, the sample receipt raster, through the
# real CUPS chain (pdftopdf, then Ghostscript's gstoraster) with this
# printer's PPD on the 80 x 150 mm size.  With --pdf it first rebuilds
# samples/receipt.pdf from samples/receipt.ps.
# Needs: cups (cupsfilter), cups-filters, ghostscript.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--pdf" ]; then
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dPDFSETTINGS=/prepress \
     -sOutputFile=samples/receipt.pdf samples/receipt.ps
fi

log=$(mktemp)
trap 'rm -f "$log" samples/receipt.ras.tmp' EXIT
# cupsfilter asks the scheduler for its printer on every run; point it at a
# socket that does not exist so that a system CUPS is never consulted.
CUPS_SERVER=/nonexistent/cups.sock cupsfilter -p ppd/wj5300pos.ppd \
  -m application/vnd.cups-raster -o PageSize=80x150mm \
  samples/receipt.pdf > samples/receipt.ras.tmp 2> "$log" || { cat "$log" >&2; exit 1; }
# pdftoraster would speckle the white paper; insist on Ghostscript.
if ! grep -q 'gstoraster' "$log"; then
  echo "make-sample: the chain did not use gstoraster" >&2
  cat "$log" >&2
  exit 1
fi
mv samples/receipt.ras.tmp samples/receipt.ras
echo "samples/receipt.ras: $(stat -c %s samples/receipt.ras) bytes"
