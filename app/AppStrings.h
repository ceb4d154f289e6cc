// English texts of the vendor attributes and their values for PAPPL's web
// pages (Apple .strings syntax; PAPPL looks up "name" and "name.value").
#pragma once

// Supplies the readable labels for the printer's settings as one raw string literal, so the quotes
// and line ends need no escapes. An entry is a quoted key, an equals sign, a quoted text and a
// semicolon. The bare attribute name labels the setting and name.value labels one choice, as with
// wj-cut-page and wj-cut-page.full. Keys must match the published names and keywords exactly, or
// the lookup misses them. Number and yes/no settings have only the bare name.
constexpr const char *EnglishStrings = R"STRINGS(
"wj-blank-lines" = "Blank paper at top and bottom";
"wj-blank-lines.print-all" = "Feed all blank paper";
"wj-blank-lines.skip-top" = "Skip blank paper at the top";
"wj-blank-lines.skip-bottom" = "Skip blank paper at the bottom";
"wj-blank-lines.skip-both" = "Skip blank paper at top and bottom";
"wj-cut-document" = "Cut for the whole job";
"wj-cut-document.none" = "No cut";
"wj-cut-document.partial-before" = "Partial cut before printing";
"wj-cut-document.full-before" = "Full cut before printing";
"wj-cut-document.partial-after" = "Partial cut after printing";
"wj-cut-document.full-after" = "Full cut after printing";
"wj-cut-page" = "Cut between pages";
"wj-cut-page.none" = "No cut";
"wj-cut-page.partial" = "Partial cut";
"wj-cut-page.full" = "Full cut";
"wj-top-of-form" = "Top-of-form mode";
"wj-buzzer" = "Buzzer";
"wj-buzzer.off" = "Off";
"wj-buzzer.before" = "Sound before printing";
"wj-buzzer.after" = "Sound after printing";
"wj-buzzer-pattern" = "Buzzer pattern (0 silent, 1 to 5)";
"wj-buzzer-repeat" = "Buzzer pattern repeats";
"wj-drawer-1" = "Cash drawer 1";
"wj-drawer-1.off" = "Do not open";
"wj-drawer-1.before" = "Open before printing";
"wj-drawer-1.after" = "Open after printing";
"wj-drawer-1-pulse" = "Cash drawer 1 pulse (ms)";
"wj-drawer-2" = "Cash drawer 2";
"wj-drawer-2.off" = "Do not open";
"wj-drawer-2.before" = "Open before printing";
"wj-drawer-2.after" = "Open after printing";
"wj-drawer-2-pulse" = "Cash drawer 2 pulse (ms)";
)STRINGS";
