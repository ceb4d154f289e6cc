// The fixed sequences that open and close every job and its first page, as
// the tests expect them.  No libcups, so the core's tests share them too.
// Inline, so that they are initialised before any test file's own constants
// built from them.
#pragma once

#include "ByteCapture.h"

namespace wjtest
{

// Initialise, job set-up, motion units: every job's start, before any
// buzzer or drawer pulse.
inline const Bytes JobStartPlain = Hex("1B 40 1D 65 75 43 01 1D 50 CB CB");
// Document end and top of form off: every job's end after its cut and
// before its drawer pulses and buzzer.
inline const Bytes DocumentEndPlain = Hex("1D 65 7A 1D 65 78 00");
// The job end without cut, drawers or buzzer.
inline const Bytes JobEndPlain = Concat({DocumentEndPlain, Hex("1B 40")});
// The first page's start: document begin, top of form off.
inline const Bytes FirstPageStartPlain = Hex("1D 65 79 1D 65 78 00");
// The first page's start with zelTopOfForm 45: document begin, top-of-form
// set-up, top of form on.
inline const Bytes FirstPageStartTopOfForm = Hex("1D 65 79 1D 65 77 00 1D 65 78 01");

} // namespace wjtest
