#!/usr/bin/env bash
# Writes the two printer descriptions of the WJ-5300 POS from one source:
#
#   wj5300pos.ppd        the 80 mm roll (the name existing queues were made from)
#   wj5300pos-58mm.ppd   the 58 mm roll
#
# Both carry the same receipt options and translations; each has only its
# own roll's paper sizes, custom-size range and margins.  The generated files
# are committed; a test runs this script into a scratch folder and compares.
#
#   bash ppd/make-ppds.sh [output-dir]      (default: this folder)
set -euo pipefail
# Numbers with a decimal point whatever the caller's locale.
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here}
mkdir -p "$out"

# ------------------------------------------------------------------ paper
# mm to points, two decimals, trailing zeros dropped (150 mm is "425.2").
Points() { awk -v mm="$1" 'BEGIN { s = sprintf("%.2f", mm * 72 / 25.4); sub(/0+$/, "", s); sub(/\.$/, "", s); print s }'; }
Sum() { awk -v a="$1" -v b="$2" 'BEGIN { s = sprintf("%.2f", a + b); sub(/0+$/, "", s); sub(/\.$/, "", s); print s }'; }

# Per roll: width in mm, the print head's edges in points from the paper's
# left edge (576 dots on 80 mm, 384 on 58 mm, centred), the fixed lengths
# in mm and the default length.  The default is long so that a receipt up
# to a metre prints at its own size; the blank paper below it is skipped by
# zelCutPosition's default, so a long default costs no paper.
RollWidth=() RollHeadDots=() RollLeft=() RollRight=() RollLengths=() RollDefault=()
RollWidth[80]=80 RollHeadDots[80]=576 RollLeft[80]=11.24 RollRight[80]=215.53 RollLengths[80]="100 150 200 297 500 1000 2000" RollDefault[80]=1000
RollWidth[58]=58 RollHeadDots[58]=384 RollLeft[58]=14.11 RollRight[58]=150.3 RollLengths[58]="100 150 210 297 500 1000 2000" RollDefault[58]=1000

# The custom width accepts the roll width give or take 0.1 pt: libcups keeps
# 226.77 as a float (226.770004) while 80 mm is 226.7716 pt, and a range of
# exactly one value refuses one of the two.  0.1 pt either way still gives
# 576 (384) dots, whichever way the renderer rounds.
CustomTolerance=0.1
MaxLength=14173.23 # 5 m
MinLength=72       # 1 inch

WritePaper()
{
  local roll=$1 w length name dims
  w=$(Points "${RollWidth[$roll]}")
  local left=${RollLeft[$roll]} right=${RollRight[$roll]} def=${roll}x${RollDefault[$roll]}mm
  local -a names=() heights=() texts=()
  for length in ${RollLengths[$roll]}; do
    names+=("${roll}x${length}mm")
    heights+=("$(Points "$length")")
    texts+=("${roll} x ${length} mm")
  done
  local n=${#names[@]} i

  cat <<EOF
*% The paper is as wide as the roll; the imageable area is exactly as wide
*% as the print head and as long as the paper: a receipt has no top or
*% bottom margin.
*OpenUI *PageSize/$(Text PageSize 0): PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: $def
EOF
  for ((i = 0; i < n; ++i)); do
    echo "*PageSize ${names[i]}/${texts[i]}: \"<</PageSize[$w ${heights[i]}]/ImagingBBox null>>setpagedevice\""
  done
  cat <<EOF
*CloseUI: *PageSize

*OpenUI *PageRegion/$(Text PageSize 0): PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: $def
EOF
  for ((i = 0; i < n; ++i)); do
    echo "*PageRegion ${names[i]}/${texts[i]}: \"<</PageSize[$w ${heights[i]}]/ImagingBBox null>>setpagedevice\""
  done
  echo "*CloseUI: *PageRegion"
  echo
  echo "*DefaultImageableArea: $def"
  for ((i = 0; i < n; ++i)); do
    echo "*ImageableArea ${names[i]}/${texts[i]}: \"$left 0 $right ${heights[i]}\""
  done
  echo "*DefaultPaperDimension: $def"
  for ((i = 0; i < n; ++i)); do
    echo "*PaperDimension ${names[i]}/${texts[i]}: \"$w ${heights[i]}\""
  done
  local margin
  margin=$(awk -v w="$w" -v r="$right" 'BEGIN { s = sprintf("%.2f", w - r); sub(/0+$/, "", s); sub(/\.$/, "", s); print s }')
  cat <<EOF

*% Custom length on the ${roll} mm roll, from 1 inch to 5 m; the margins keep
*% the raster as wide as the print head, at the same place as the fixed sizes.
*VariablePaperSize: True
*HWMargins: $left 0 $margin 0
*MaxMediaWidth: "$(Sum "$w" "$CustomTolerance")"
*MaxMediaHeight: "$MaxLength"
*CustomPageSize True: "pop pop pop <</PageSize[5 -2 roll]/ImagingBBox null>>setpagedevice"
*ParamCustomPageSize Width: 1 points $(Sum "$w" "-$CustomTolerance") $(Sum "$w" "$CustomTolerance")
*ParamCustomPageSize Height: 2 points $MinLength $MaxLength
*ParamCustomPageSize WidthOffset: 3 points 0 0
*ParamCustomPageSize HeightOffset: 4 points 0 0
*ParamCustomPageSize Orientation: 5 int 0 0
EOF
}

# ------------------------------------------------------------------ header
WriteHeader()
{
  local roll=$1 file=$2 pcfile model nick short
  if [ "$roll" = 80 ]; then
    pcfile=WJ5300.PPD
  else
    pcfile=WJ530058.PPD
  fi
  model="WJ-5300 POS"
  nick="WJ-5300 POS receipt printer, $roll mm roll"
  short="WJ-5300 POS $roll mm"
  cat <<EOF
*PPD-Adobe: "4.3"
*% WJ-5300 POS thermal receipt printer, $roll mm roll: 203 dpi, 1-bit
*% black.  Written by make-ppds.sh; edit that script, not this file.
*% The choice keywords of the receipt options are decimal numbers because
*% the filter reads them as numbers.
*FormatVersion: "4.3"
*FileVersion: "1.2"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "$pcfile"
*Manufacturer: "WJ"
*Product: "(WJ-5300 POS)"
*ModelName: "$model"
*ShortNickName: "$short"
*NickName: "$nick"
*1284DeviceID: "MFG:WJ;MDL:WJ-5300 POS;CLS:PRINTER;"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsModelNumber: 0
*% Copies reach the filter as pages (the filter prints each page once), so
*% zelCutPage cuts them apart.
*cupsManualCopies: True
*% The printer has no supply levels; without this CUPS's network backends
*% spend seconds asking it by SNMP before every job.
*cupsSNMPSupplies: False
*cupsFilter2: "application/vnd.cups-raster application/vnd.wj5300pos-command 0 rastertowj5300pos"
*% CUPS's test page (a PDF banner file) as a short receipt, not the frame
*% round a whole 1 m page that the renderer would make of it.
*cupsFilter2: "application/vnd.cups-pdf-banner application/vnd.wj5300pos-command 0 wj5300pos-testpage"
*% The print head's width in dots.  CUPS passes custom sizes wider than the
*% range above to the filter, which prints no band wider than this.
*zelHeadDots: "${RollHeadDots[$roll]}"

EOF
}

# ------------------------------------------------------------------ options
# ppd/options.txt without its comments, the pulse lengths (P) spelled out:
# the same in every language.
OptionLines()
{
  local line ms
  while IFS= read -r line; do
    case $line in
      '#'* | '') ;;
      P) for ms in 50 100 150 200 300 400 500; do echo "C $ms | | $ms ms | $ms ms | $ms ms | $ms ms"; done ;;
      *) echo "$line" ;;
    esac
  done < "$here/options.txt"
}

# Awk's view of a line: kind (G, O, C or E), then the fields f[1] ... f[n].
SplitLine='
  function split_line(   i) {
    kind = substr($0, 1, 1)
    n = split(substr($0, 3), f, "|")
    for (i = 1; i <= n; ++i) { gsub(/^ +| +$/, "", f[i]) }
  }'

WriteOptions()
{
  OptionLines | awk "$SplitLine"'
    function close_option() {
      if (option != "") { printf "*CloseUI: *%s\n", option; if (group == "") print ""; option = "" }
    }
    { split_line() }
    kind == "G" { close_option(); printf "*OpenGroup: %s/%s\n", f[1], f[2]; group = f[1] }
    kind == "E" { close_option(); printf "*CloseGroup: %s\n\n", group; group = "" }
    kind == "O" {
      close_option()
      printf "*OpenUI *%s/%s: PickOne\n*OrderDependency: %s AnySetup *%s\n*Default%s: %s\n", f[1], f[4], f[2], f[1], f[1], f[3]
      option = f[1]
    }
    kind == "C" { printf "*%s %s/%s: \"%s\"\n", option, f[1], f[3], f[2] }
    END { close_option() }'
}

# Translations, the way CUPS localizes a PPD: *cupsLanguages, then for each
# language a Translation line per group and option and one line per choice.
# The paper sizes read the same in every language.
Languages=(de fr es)

WriteTranslations()
{
  local roll=$1 column lang length
  echo "*cupsLanguages: \"${Languages[*]}\""
  for column in "${!Languages[@]}"; do
    lang=${Languages[column]}
    echo
    echo "*% Translations: ${lang}"
    echo "*${lang}.Translation General/$(Text General $((column + 1))): \"\""
    OptionLines | awk -v lang="$lang" -v column="$column" "$SplitLine"'
      { split_line() }
      kind == "G" { printf "*%s.Translation %s/%s: \"\"\n", lang, f[1], f[3 + column] }
      kind == "O" { printf "*%s.Translation %s/%s: \"\"\n", lang, f[1], f[5 + column]; option = f[1] }
      kind == "C" { printf "*%s.%s %s/%s: \"\"\n", lang, option, f[1], f[4 + column] }'
    for option in PageSize PageRegion; do
      echo "*${lang}.Translation ${option}/$(Text PageSize $((column + 1))): \"\""
      for length in ${RollLengths[$roll]}; do
        echo "*${lang}.${option} ${roll}x${length}mm/${roll} x ${length} mm: \"\""
      done
    done
    echo "*${lang}.PageSize Custom/$(Text Custom $((column + 1))): \"\""
    echo "*${lang}.ParamCustomPageSize Width/$(Text Width $((column + 1))): \"\""
    echo "*${lang}.ParamCustomPageSize Height/$(Text Height $((column + 1))): \"\""
  done
  echo
}

# Column c (0 English, 1 German, 2 French, 3 Spanish) of the T line of
# options.txt for keyword.
Text() { awk -F ' [|] ' -v key="T $1" -v c="$2" '$1 == key { print $(c + 2) }' "$here/options.txt"; }

# ------------------------------------------------------------------ main
WritePpd()
{
  local roll=$1 file=$2
  {
    WriteHeader "$roll" "$file"
    WritePaper "$roll"
    echo
    WriteOptions
    WriteTranslations "$roll"
    echo "*% End of $file"
  } > "$out/$file"
}

WritePpd 80 wj5300pos.ppd
WritePpd 58 wj5300pos-58mm.ppd
