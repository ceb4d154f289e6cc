// PAPPL 1.3.1's printer status line ends its list of state reasons with a
// full stop, and each reason's text in its strings ends with one too:
// "Stopped, 1 job, default printer, Offline..".
#pragma once

// The text to give for PAPPL's text of key: for a printer-state-reasons.*
// key whose text ends in a stop, a copy without it (kept for the life of
// the process, one per text); else text itself.
const char *ReasonTextWithoutStop(const char *key, const char *text);
