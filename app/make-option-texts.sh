#!/usr/bin/env bash
# Writes the printer descriptions' option texts as a C++ table for the
# printer application's pages, so that the PPDs and the application read
# the same words from one source, ppd/options.txt.  The build runs it.
#
#   bash app/make-option-texts.sh ppd/options.txt OUTPUT.h
#
# Only the leading fields of each line are read (see options.txt): a line
# of another kind, or fields added after the four languages, are skipped,
# and a missing translation reads as the English text.
set -euo pipefail
export LC_ALL=C
source=$1
output=$2

awk '
  function trim(s) { gsub(/^ +| +$/, "", s); return s }
  function quoted(s) { gsub(/\\/, "\\\\", s); gsub(/"/, "\\\"", s); return "\"" s "\"" }
  # The four texts starting at field `first`, English standing in for a
  # missing one.
  function texts(first,   i, t, out) {
    out = ""
    for (i = 0; i < 4; ++i) {
      t = (first + i <= n) ? f[first + i] : ""
      if (t == "") t = f[first]
      out = out (i ? ", " : "") quoted(t)
    }
    return "{{" out "}}"
  }
  /^#/ || /^[ \t]*$/ { next }
  {
    kind = substr($0, 1, 1)
    n = split(substr($0, 3), f, "|")
    for (i = 1; i <= n; ++i) f[i] = trim(f[i])
  }
  kind == "G" { groups[numGroups++] = "    {" quoted(f[1]) ", " texts(2) "},"; group = numGroups - 1 }
  kind == "E" { group = -1 }
  kind == "O" {
    closeOption()
    optionLine = "    {" quoted(f[1]) ", " group ", " texts(4) ", " numChoices ", "
    optionFirst = numChoices
    optionRange = "false"
    open = 1
  }
  kind == "C" && open { choices[numChoices++] = "    {" quoted(f[1]) ", " texts(3) "}," }
  kind == "P" && open { optionRange = "true" }
  function closeOption() {
    if (open) options[numOptions++] = optionLine (numChoices - optionFirst) ", " optionRange "},"
    open = 0
  }
  BEGIN { group = -1; numGroups = 0; numOptions = 0; numChoices = 0; open = 0 }
  END {
    closeOption()
    print "// Written by app/make-option-texts.sh from ppd/options.txt; edit those, not"
    print "// this file."
    print "#pragma once"
    print ""
    print "#include \"OptionTexts.h\""
    print ""
    printf "constexpr std::array<OptionGroupText, %d> GeneratedGroups{{\n", numGroups
    for (i = 0; i < numGroups; ++i) print groups[i]
    print "}};"
    printf "constexpr std::array<OptionChoiceText, %d> GeneratedChoices{{\n", numChoices
    for (i = 0; i < numChoices; ++i) print choices[i]
    print "}};"
    printf "constexpr std::array<OptionText, %d> GeneratedOptions{{\n", numOptions
    for (i = 0; i < numOptions; ++i) print options[i]
    print "}};"
  }
' "$source" > "$output.tmp"
mv "$output.tmp" "$output"
